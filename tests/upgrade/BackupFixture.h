#pragma once
#include "support/QtPrinters.h"
#include "upgrade/UpgradeFixture.h"

#include <QDir>
#include <functional>
#include <ostream>

// The fixture of the tests of the copy that every upgrade step makes first: the worker of
// UpgradeFixture.h on a database with customers, and the tables of backup folders the copy cannot
// use and of leftovers it must step past.
namespace tolvan::test {

inline const QString kFolder = QStringLiteral("D:\\apps\\c0012\\backup");

class Backup : public UpgradeWorker {
protected:
    void SetUp() override
    {
        UpgradeWorker::SetUp();
        createCustomerSchema(m_db, {true, true, true});
        fillBaseData(m_db, {true, true, true});
        m_before = dumpRows(m_db, kBalances);
    }
    [[nodiscard]] QStringList folderEntries() const
    {
        return QDir(m_server.path(kFolder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }
    QString m_before;
};

struct UnwritableCase {
    const char *name;
    std::function<void(const TempServer &server, const QString &outside)> setup;
    const char *why; // %F% is the backup folder
};

inline void PrintTo(const UnwritableCase &c, std::ostream *os) { *os << c.name; }

class UnwritableBackup : public Backup, public ::testing::WithParamInterface<UnwritableCase> {};

struct LeftoverCase {
    const char *name;
    // Plants what earlier copies (or someone else) left at the names that copies used to take,
    // given the outside folder where links lead.
    std::function<void(const TempServer &server, const QString &outside)> setup;
    QStringList left;                                                       // what stays in the backup folder beside the new copy
    const char *copy = "tolvan-avant-MAJsoldesClients-20240601-120002.rsd"; // the new copy's name; nullptr: a unique one
};

inline void PrintTo(const LeftoverCase &c, std::ostream *os) { *os << c.name; }

class Leftovers : public Backup, public ::testing::WithParamInterface<LeftoverCase> {};

inline const QString kOldInProgress = kFolder + QStringLiteral("\\tolvan-avant-MAJsoldesClients-20240601-120002.rsd.partiel");

} // namespace tolvan::test
