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
// Amounts are exact or the account cannot have a balance: NULL amounts are left out (as sum()
// leaves them), an account without lines sums to 0, an amount is taken when it is exactly a
// 64-bit integer (an integer, or a real that is a whole number within the limits, 1500.0), and
// anything else (a real past the limits such as 1e19, an infinite one, a fraction, a text such as
// '12', a blob), or a sum that does not fit in 64 bits, is an overflow of that sum, reported for
// its account. When a line's account is stored otherwise than as an integer, whether
// "WHERE idCompte=" matches it depends on the column's affinity: every account is then flagged
// so that the caller reads its lines by that query (accountBalance), under the same rules.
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
        bool debitOverflow = false; // an amount that is not an exact 64-bit integer, or the sum past the limits
        bool creditOverflow = false;
        bool byQuery = false; // the account's lines must be found by "WHERE idCompte=" (see above)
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

// What keeps an account from having a balance: which of its sums (one of its amounts, or the sum)
// or their difference does not fit in 64 bits; or the database failing while reading its lines.
enum class BalanceFailure { None, DebitSum, CreditSum, Difference, Database };

struct AccountBalance {
    std::optional<std::int64_t> value; // set when failure is None
    BalanceFailure failure = BalanceFailure::None;
    std::int64_t code = 1; // the outcome of the query of its lines, when there was one (1: it ran)
};

// The balance the upgrade step writes for an account: credit − debit from its totals, or, when
// its lines must be found by query, from the lines of "WHERE idCompte=" the account, under the
// same rules. The step and its check both ask here.
[[nodiscard]] AccountBalance accountBalance(std::int64_t idCompte, const CustomerBalances::Totals &totals, SqliteConnection &db);

} // namespace tolvan::upgrade
