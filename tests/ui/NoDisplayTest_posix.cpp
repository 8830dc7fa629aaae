// Started where no screen can be found (no display server, no platform plugin chosen), the window
// program says so in French and names the command line, instead of Qt's English end.
#include "WindowPath.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

TEST(NoDisplay, TheWindowProgramSaysSoAndEndsWithTwo)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(TOLVAN_WINDOW_PATH), QStringList{});
    ASSERT_TRUE(window.waitForFinished(60000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(window.readAllStandardError()),
              QStringLiteral("tolvan-verif : aucun écran n'a été trouvé, la fenêtre ne peut pas s'ouvrir. tolvanctl fait le "
                             "même travail sans fenêtre (tolvanctl --help).\n"));
    EXPECT_TRUE(window.readAllStandardOutput().isEmpty());
}
