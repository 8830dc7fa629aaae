#include "platform/DrivePath.h"

#include <gtest/gtest.h>

using tolvan::platform::nativeServerPath;

TEST(DrivePathWin, RedirectedDrivesKeepOneSeparatorAndRealDrivesStand)
{
    // Under a root the whole path has Windows' separator, so a name appended below it matches.
    qputenv("TOLVAN_DRIVE_ROOT", "C:/tmp/root/");
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\appsDb\\c0001\\tolvan.rsd")),
              QStringLiteral("C:\\tmp\\root\\D\\appsDb\\c0001\\tolvan.rsd"));
    qunsetenv("TOLVAN_DRIVE_ROOT");
    // Without a root, Windows reaches its real drives.
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\apps\\a_serveur2.txt")), QStringLiteral("D:\\apps\\a_serveur2.txt"));
}
