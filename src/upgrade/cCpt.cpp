/*
 * Reads one account's journal sums and writes its balance, both chained through the caller's code:
 * once it is not 1, later calls leave the database alone.
 */
#include "upgrade/cCpt.h"

#include "common/cData.h"
#include "common/cDiv.h"

namespace tolvan::cCpt {

void recTotalDebitCredit(std::int64_t idCompte, std::int64_t &debit, std::int64_t &credit, SqliteConnection &db,
                         std::int64_t &code)
{
    if (code != 1)
        return;
    // With no GROUP BY, one row comes back even when no line matches, its sums NULL. SQLite's
    // sum() raises an error on integer overflow instead of wrapping.
    cData::recupIntegerDeux2(QStringLiteral("SELECT sum(debitEnt),  sum(creditEnt) FROM ligneJournal  WHERE idCompte=?"),
                             {QVariant::fromValue<qint64>(idCompte)}, debit, credit, db, code);
}

void updateSolde(std::int64_t idCompte, std::int64_t solde, SqliteConnection &db, std::int64_t &code)
{
    if (code != 1)
        return;
    cData::execute(QStringLiteral("UPDATE compte SET solde=? WHERE idCompte=?"),
                   {QVariant::fromValue<qint64>(solde), QVariant::fromValue<qint64>(idCompte)}, db, code);
    // The code was 1 on entry, so another value here comes from this UPDATE; to SQLite, matching
    // no row is no error.
    if (code != 1) {
        // The statement as it ran, values in place, for whoever reads the log.
        const QString demande = QStringLiteral("UPDATE compte SET solde=") + QString::number(solde)
                                + QStringLiteral(" WHERE idCompte=") + QString::number(idCompte);
        cDiv::logEtape(QStringLiteral("updateSolde resultat: ") + QString::number(code) + QStringLiteral(" -db: ")
                       + db.errorMessage() + QStringLiteral(" -demande: ") + demande);
    }
}

} // namespace tolvan::cCpt
