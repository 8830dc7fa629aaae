#include "upgrade/CustomerBalances.h"

#include <QtNumeric>

#include <algorithm>

namespace tolvan::upgrade {
namespace {
enum Flag : std::uint8_t { kDebitOverflow = 1, kCreditOverflow = 2 };

// Adds one amount of a journal line: NULL is left out, an exact 64-bit integer is added with the
// sum's overflow noted, anything else is noted as an overflow itself. Once past the limit the sum
// means nothing more; the overflow stays noted.
void add(const SqliteStatement &row, int column, std::int64_t &sum, std::uint8_t &flags, Flag overflow)
{
    if ((flags & overflow) != 0 || row.columnIsNull(column))
        return;
    const std::optional<std::int64_t> amount = row.columnExactInt64(column);
    if (!amount || qAddOverflow(sum, *amount, &sum))
        flags |= overflow;
}
} // namespace

bool CustomerBalances::readAccounts(SqliteConnection &db, const std::function<void()> &yieldPoint)
{
    m_accounts.clear();
    m_sorted.clear();
    const auto query = db.prepare(QStringLiteral("SELECT idCompte FROM compte WHERE idRacineCompte=5"));
    if (!query)
        return false;
    while (query->next()) {
        m_accounts.push_back(query->columnInt64(1));
        yieldPoint();
    }
    if (db.error())
        return false;
    m_accounts.shrink_to_fit();
    // The accounts come in key order in practice; any other order gets a sorted copy to search.
    if (!std::is_sorted(m_accounts.begin(), m_accounts.end())) {
        m_sorted = m_accounts;
        std::sort(m_sorted.begin(), m_sorted.end());
        m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
        m_sorted.shrink_to_fit();
    }
    return true;
}

std::optional<std::size_t> CustomerBalances::slot(std::int64_t idCompte) const
{
    const auto &ids = lookup();
    const auto it = std::lower_bound(ids.begin(), ids.end(), idCompte);
    if (it == ids.end() || *it != idCompte)
        return std::nullopt;
    return static_cast<std::size_t>(it - ids.begin());
}

bool CustomerBalances::sumJournal(SqliteConnection &db, const std::function<void()> &yieldPoint)
{
    const std::size_t accounts = lookup().size();
    m_debit.assign(accounts, 0);
    m_credit.assign(accounts, 0);
    m_flags.assign(accounts, 0);
    m_journalLines = 0;
    m_accountNotInteger = false;
    const auto lines = db.prepare(QStringLiteral("SELECT idCompte, debitEnt, creditEnt FROM ligneJournal"));
    if (!lines)
        return false;
    while (lines->next()) {
        ++m_journalLines;
        yieldPoint();
        // A line whose account is stored otherwise than as an integer ('10' in a TEXT column,
        // 10.0 in a REAL one) may still be a line of account 10 for "WHERE idCompte=10",
        // depending on the column's affinity: only sum() itself can tell, for every account.
        if (!lines->columnIsInteger(1)) {
            m_accountNotInteger = m_accountNotInteger || !lines->columnIsNull(1);
            continue;
        }
        const auto at = slot(lines->columnInt64(1));
        if (!at)
            continue;
        add(*lines, 2, m_debit[*at], m_flags[*at], kDebitOverflow);
        add(*lines, 3, m_credit[*at], m_flags[*at], kCreditOverflow);
    }
    return !db.error();
}

CustomerBalances::Totals CustomerBalances::totalsOf(std::int64_t idCompte) const
{
    const auto at = slot(idCompte);
    if (!at || *at >= m_flags.size())
        return {};
    const std::uint8_t flags = m_flags[*at];
    return {m_debit[*at], m_credit[*at], (flags & kDebitOverflow) != 0, (flags & kCreditOverflow) != 0, m_accountNotInteger};
}

std::optional<CustomerBalances::Totals> CustomerBalances::find(std::int64_t idCompte) const
{
    if (!slot(idCompte))
        return std::nullopt;
    return totalsOf(idCompte);
}

std::optional<std::int64_t> balance(std::int64_t credit, std::int64_t debit)
{
    std::int64_t result = 0;
    if (qSubOverflow(credit, debit, &result))
        return std::nullopt;
    return result;
}

AccountBalance accountBalance(std::int64_t idCompte, const CustomerBalances::Totals &given, SqliteConnection &db)
{
    AccountBalance result;
    CustomerBalances::Totals totals = given;
    if (totals.byQuery) {
        // The lines of "WHERE idCompte=" the account, as the per-account rule finds them, read
        // one at a time.
        const auto lines = db.prepare(QStringLiteral("SELECT debitEnt, creditEnt FROM ligneJournal WHERE idCompte=?"));
        std::uint8_t flags = 0;
        totals = {};
        if (lines) {
            lines->bind(1, idCompte);
            while (lines->next()) {
                add(*lines, 1, totals.debit, flags, kDebitOverflow);
                add(*lines, 2, totals.credit, flags, kCreditOverflow);
            }
        }
        if (!lines || db.error()) {
            result.code = 2;
            result.failure = BalanceFailure::Database;
            return result;
        }
        totals.debitOverflow = (flags & kDebitOverflow) != 0;
        totals.creditOverflow = (flags & kCreditOverflow) != 0;
    }
    if (totals.debitOverflow || totals.creditOverflow) {
        result.failure = totals.debitOverflow ? BalanceFailure::DebitSum : BalanceFailure::CreditSum;
        return result;
    }
    result.value = balance(totals.credit, totals.debit);
    if (!result.value)
        result.failure = BalanceFailure::Difference;
    return result;
}

} // namespace tolvan::upgrade
