/*
 * Checks how a Windows drive path becomes a POSIX path: under the root in TOLVAN_DRIVE_ROOT when
 * that is set, under /srv/tolvan when it is not.
 */
#include "platform/DrivePath.h"

#include <gtest/gtest.h>

using tolvan::platform::nativeServerPath;

TEST(DrivePathPosix, DrivesLiveUnderTheRootOrSrvTolvan)
{
    qputenv("TOLVAN_DRIVE_ROOT", "/tmp/root/");
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\appsDb\\c0001\\tolvan.rsd")),
              QStringLiteral("/tmp/root/D/appsDb/c0001/tolvan.rsd"));
    qunsetenv("TOLVAN_DRIVE_ROOT");
    EXPECT_EQ(nativeServerPath(QStringLiteral("D:\\apps\\a_serveur2.txt")), QStringLiteral("/srv/tolvan/D/apps/a_serveur2.txt"));
}
