#include "platform/DrivePath.h"

#include <gtest/gtest.h>

using tolvan::platform::nativeServerPath;

TEST(DrivePath, MapsDriveLetterUnderTheDriveRoot)
{
    qputenv("TOLVAN_DRIVE_ROOT", "/tmp/root/");
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\appsDb\\c0001\\tolvan.rsd")),
              QStringLiteral("/tmp/root/D/appsDb/c0001/tolvan.rsd"));
    EXPECT_EQ(nativeServerPath(QStringLiteral("d:\\apps")), QStringLiteral("/tmp/root/D/apps"));
    // A root in Windows form (a test's folder under Wine or on a Windows machine).
    qputenv("TOLVAN_DRIVE_ROOT", "C:\\tmp\\root\\");
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\apps\\c0001")), QStringLiteral("C:/tmp/root/D/apps/c0001"));
    qunsetenv("TOLVAN_DRIVE_ROOT");
#ifdef Q_OS_WIN
    // Without a root, Windows reaches its real drives.
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\apps\\a_serveur2.txt")), QStringLiteral("D:\\apps\\a_serveur2.txt"));
#else
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\apps\\a_serveur2.txt")), QStringLiteral("/srv/tolvan/D/apps/a_serveur2.txt"));
#endif
}
