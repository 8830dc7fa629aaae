#include "platform/DrivePath.h"

#include <gtest/gtest.h>

using tolvan::platform::serverPathUnder;

TEST(DrivePath, MapsDriveLetterUnderTheRoot)
{
    const QString root = QStringLiteral("/tmp/root/");
    EXPECT_EQ(serverPathUnder(root, QStringLiteral("D:\\appsDb\\c0001\\tolvan.rsd")),
              QStringLiteral("/tmp/root/D/appsDb/c0001/tolvan.rsd"));
    EXPECT_EQ(serverPathUnder(root, QStringLiteral("d:\\apps")), QStringLiteral("/tmp/root/D/apps"));
    EXPECT_EQ(serverPathUnder(root, QStringLiteral("D:apps")), QStringLiteral("/tmp/root/D/apps"));
    // A root in Windows form (a test's folder under Wine or on a Windows machine).
    EXPECT_EQ(serverPathUnder(QStringLiteral("C:\\tmp\\root\\"), QStringLiteral("D:\\apps\\c0001")),
              QStringLiteral("C:/tmp/root/D/apps/c0001"));
    // Not a drive path: only the separators change.
    EXPECT_EQ(serverPathUnder(root, QStringLiteral("apps\\c0001")), QStringLiteral("apps/c0001"));
}
