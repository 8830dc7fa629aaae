#pragma once
#include "platform/FileRef.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestKeys.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The fixture of the verifier's tests on files: an archive and its signature by the test key,
// written in a temporary folder.
namespace tolvan::test {

inline const QByteArray kData("date;ticket;montant\r\n2024-01-05;1;12.50\r\n2024-01-05;2;7.90\r\n");

class VerifierFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::FileRef csv{dir.filePath(QStringLiteral("a.csv"))};
    platform::FileRef sig{dir.filePath(QStringLiteral("a.sig"))};
    void SetUp() override
    {
        writeBytes(csv.nativePath(), kData);
        writeBytes(sig.nativePath(), signatureFileText(kData));
    }
};

} // namespace tolvan::test
