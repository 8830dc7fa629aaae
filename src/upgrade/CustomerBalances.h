#pragma once
#include "common/SqliteConnection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvan::upgrade {

// The sums of the journal lines of every customer account (compte.idRacineCompte 5), read in one
// pass over ligneJournal instead of one query per account: without an index on
// ligneJournal(idCompte) each of those queries reads the whole journal. Only the account ids
// and their two sums are kept (25 bytes an account), never the rows.
//
// The sums follow SQLite's sum(): NULL amounts are left out, an account without lines sums to 0,
// and a sum that does not fit in 64 bits is an overflow, reported for its account. An account
// with an amount that is not stored as an integer is flagged so that the caller sums it with
// sum() itself, which is what gives such amounts their meaning; so is every account when a line's
// account is stored otherwise than as an integer, since whether "WHERE idCompte=" matches it
// depends on the column's affinity.
class CustomerBalances {
public:
    // Reads the customer account ids in the order the database gives them. False when the query
    // fails (the connection tells why).
    [[nodiscard]] bool readAccounts(SqliteConnection &db, const std::function<void()> &yieldPoint);
    // Adds up every journal line of these accounts in one pass. False on a database error.
    [[nodiscard]] bool sumJournal(SqliteConnection &db, const std::function<void()> &yieldPoint);

    [[nodiscard]] std::size_t size() const { return m_accounts.size(); }
    // The i-th account, in the order of readAccounts.
    [[nodiscard]] std::int64_t account(std::size_t i) const { return m_accounts[i]; }
    // The journal lines read by sumJournal, of every account.
    [[nodiscard]] std::int64_t journalLines() const { return m_journalLines; }

    struct Totals {
        std::int64_t debit = 0;
        std::int64_t credit = 0;
        bool debitOverflow = false;
        bool creditOverflow = false;
        bool notInteger = false; // an amount stored otherwise than as an integer
    };
    [[nodiscard]] Totals totals(std::size_t i) const { return totalsOf(m_accounts[i]); }
    // The totals of an account that readAccounts found; nothing for another one.
    [[nodiscard]] std::optional<Totals> find(std::int64_t idCompte) const;

private:
    [[nodiscard]] const std::vector<std::int64_t> &lookup() const { return m_sorted.empty() ? m_accounts : m_sorted; }
    [[nodiscard]] std::optional<std::size_t> slot(std::int64_t idCompte) const;
    [[nodiscard]] Totals totalsOf(std::int64_t idCompte) const;

    std::vector<std::int64_t> m_accounts; // in the order of the query
    std::vector<std::int64_t> m_sorted;   // sorted without repeats, only when m_accounts is not sorted
    std::vector<std::int64_t> m_debit;    // per slot of lookup()
    std::vector<std::int64_t> m_credit;
    std::vector<std::uint8_t> m_flags;
    std::int64_t m_journalLines = 0;
    bool m_accountNotInteger = false; // a line's account is neither NULL nor an integer
};

// credit − debit, or nothing when the difference does not fit in 64 bits.
[[nodiscard]] std::optional<std::int64_t> balance(std::int64_t credit, std::int64_t debit);

// What keeps an account from having a balance: which of its sums, or their difference, does not
// fit in 64 bits; or the database failing while summing it.
enum class BalanceFailure { None, DebitSum, CreditSum, SqlSum, Difference, Database };

struct AccountBalance {
    std::optional<std::int64_t> value; // set when failure is None
    BalanceFailure failure = BalanceFailure::None;
    std::int64_t code = 1; // the outcome of the sum query, when there was one (1: it ran)
};

// The balance the upgrade step writes for an account: credit − debit from its totals, or, when an
// amount is not stored as an integer, from SQLite's sum() over its journal lines (which is what
// gives such amounts their meaning). The step and its check both ask here.
[[nodiscard]] AccountBalance accountBalance(std::int64_t idCompte, const CustomerBalances::Totals &totals, SqliteConnection &db);

} // namespace tolvan::upgrade
