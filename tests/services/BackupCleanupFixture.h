#pragma once
#include "services/ServiceFixture.h"

#include <QDateTime>

// The fixture of the backup cleanup's tests: instance 1 of a small server, and a clock that can
// make every entry old.
namespace tolvan::test {

inline const QString kApp1 = QStringLiteral("D:\\apps\\c0001");

class BackupCleanup : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        server.makeInstance(1);
    }
    // Every entry made by the test is old: the clock stands three days after the real time.
    void makeEverythingOld() { clock.setNow(QDateTime::currentDateTime().addDays(3)); }
    [[nodiscard]] QString backup(const QString &entry = {}) const
    {
        return hostPath(kApp1 + QStringLiteral("\\backup") + (entry.isEmpty() ? QString() : QStringLiteral("\\") + entry));
    }
};

} // namespace tolvan::test
