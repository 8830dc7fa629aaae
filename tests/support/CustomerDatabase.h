#pragma once
#include <QString>
#include <cstdint>

namespace tolvan::test {

// Instance databases for the upgrade steps: the client, compte and ligneJournal tables with the
// columns the steps read and write, as an instance database has them before (or after) step 1.
struct CustomerSchema {
    bool withNumCompte = false; // client.echeance and client.numCompte, as step 1 adds them
    bool withJournal = true;    // the ligneJournal table
    bool journalIndex = true;   // an index on ligneJournal(idCompte)
};
void createCustomerSchema(const QString &databasePath, const CustomerSchema &schema = {});

// Generated content, in one transaction: customers 1..n, each with one customer account
// (idRacineCompte 5, number "411" + id), otherAccounts accounts of other roots, and
// journalLines lines spread over all accounts (fixed seed, amounts 0..9999).
struct GeneratedCustomers {
    std::int64_t customers = 0;
    std::int64_t otherAccounts = 0;
    std::int64_t journalLines = 0;
};
void generateCustomers(const QString &databasePath, const GeneratedCustomers &content);

// Every row of a query, columns joined by '|', rows ended by '\n'. The database is opened
// read-write, so that a transaction left behind by a killed writer is rolled back first.
QString dumpRows(const QString &databasePath, const QString &sql);

} // namespace tolvan::test
