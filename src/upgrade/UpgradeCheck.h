#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace tolvan::upgrade {

// Whether one upgrade step would change anything in a database.
struct StepCheck {
    std::int64_t step = 0;
    QString name;
    bool checkable = true;     // false when what the step works on is missing (reason says what)
    bool missingTable = false; // ... a table: nothing of the step could be checked
    bool needed = false;
    QString reason;                     // why it is needed, or why it cannot be checked
    QString failure;                    // why running it would fail and roll back; empty when it would not
    std::int64_t count = 0;             // rows the step would change
    std::vector<std::int64_t> firstIds; // the first of them, at most kFirstIds
    // Triggers defined on the table the step writes: they run inside the step, which stops at
    // its time limit if one of them loops (threadSpecial::dureeMaxEtape).
    QStringList triggers;

    [[nodiscard]] bool wouldFail() const { return !failure.isEmpty(); }
    // "attention, déclencheur(s) sur la table compte : boucle, journal"; empty without triggers.
    [[nodiscard]] QString triggerWarning() const;
};

// The table that a step writes: client for steps 1, 2 and 4, compte for step 3.
[[nodiscard]] QString writtenTable(std::int64_t step);

inline constexpr std::size_t kFirstIds = 5;

struct DatabaseCheck {
    bool readable = false;
    bool missing = false;              // nothing stands at the database's path
    QString error;                     // why the database could not be read
    std::int64_t customers = 0;        // rows of client
    std::int64_t customerAccounts = 0; // rows of compte with idRacineCompte 5
    std::int64_t journalLines = 0;     // rows of ligneJournal
    std::array<StepCheck, 4> steps;    // steps 1 to 4

    [[nodiscard]] bool anyNeeded() const;
    // A step lacks a table it needs: the database cannot be said up to date.
    [[nodiscard]] bool anyMissingTable() const;
};

// Reads a database, never writing to it (opened read-only, one read transaction), and says for
// each step whether it is needed:
//   1 MAJ               client lacks echeance or numCompte
//   2 MAJnumCompte      customers whose numCompte is not the number of their first customer account
//   3 MAJsoldesClients  customer accounts whose stored solde is not the balance of their journal
//   4 MAJuuid           named customers outside the bin without a UUID
// and which triggers stand on the table each step writes. Step 3 would fail on an account with
// an amount that is not an exact 64-bit integer or a sum past the limits (CustomerBalances.h).
// Rows are read as they go, so memory does not grow with the database.
[[nodiscard]] DatabaseCheck checkDatabase(const QString &path);

} // namespace tolvan::upgrade
