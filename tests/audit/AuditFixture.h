#pragma once
#include "app/App.h"
#include "app/LineEnd.h"
#include "audit/threadVerifArchiveExercice.h"
#include "support/QtPrinters.h"
#include "support/SignedArchives.h"
#include "support/TempServer.h"
#include "support/TestKeys.h"

#include <QDate>
#include <gtest/gtest.h>

// The audit worker's fixture: a temporary server, archives signed at test time, and a run of the
// worker on the test's own thread.
namespace tolvan::test {

inline const QDate kFirst(2024, 1, 1);
inline const QDate kLast(2024, 12, 31);
inline const QByteArray kBom = "\xEF\xBB\xBF";

struct Outcome {
    QStringList lines;
    std::int64_t resultat = 0;
    QString folderArchivesStr;
    bool folderArchivesNull = false;
};

class AuditTest : public ::testing::Test {
protected:
    void SetUp() override { App().reset(); }

    // Runs an audit on this thread with the test key (or the built-in one) and collects its lines.
    Outcome audit(std::int64_t first, std::int64_t last, const QString &firstDay, const QString &lastDay,
                  const QByteArray &key = testKey().publicPem, bool builtInKey = false)
    {
        threadVerifArchiveExercice worker(first, last, firstDay, lastDay);
        if (!builtInKey)
            worker.setPublicKey(QString::fromLatin1(key));
        worker.runHere();
        QString text = App().takeResultat();
        EXPECT_TRUE(text.isEmpty() || text.endsWith(kLineEnd));
        text.chop(kLineEnd.size());
        return {text.isEmpty() ? QStringList{} : text.split(kLineEnd), worker.resultat, worker.folderArchivesStr,
                worker.folderArchives.isNull()};
    }

    QString archivePath(std::int64_t n, const QString &day, const char *ext = "csv") const
    {
        return server.path(archivesFolderPath(n) + QLatin1Char('\\') + archiveFileName(day, ext));
    }

    QString validLine(std::int64_t n, const QString &day) const
    {
        return QStringLiteral("App%1: La signature de %2 est valide.").arg(n).arg(archivePath(n, day));
    }

    TempServer server;
};

} // namespace tolvan::test
