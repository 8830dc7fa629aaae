#pragma once
#include "common/SqliteConnection.h"

#include <cstdint>

namespace tolvan::cCpt {

// Account routines of the balance recomputation. Like cData, both run only when code is 1 and
// set it to 2 on a database error. Their statements stay prepared on the connection, so a run
// over every customer account compiles each of them once.

// The sums of debitEnt and creditEnt over the account's journal lines (0 when it has none).
void recTotalDebitCredit(std::int64_t idCompte, std::int64_t &debit, std::int64_t &credit, SqliteConnection &db,
                         std::int64_t &code);

// Writes the account's balance; a failure is also written to the step log.
void updateSolde(std::int64_t idCompte, std::int64_t solde, SqliteConnection &db, std::int64_t &code);

} // namespace tolvan::cCpt
