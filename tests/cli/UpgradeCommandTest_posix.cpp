// A run of the upgrade command whose database has a companion file with a second name, made as
// POSIX systems make one (link()).
#include "cli/UpgradeCommandFixture.h"

#include <QFile>
#include <unistd.h>

namespace tolvan {
namespace {

using test::args;
using test::balance;
using test::ExitCase;
using test::runOf;
using test::UpgradeExit;

INSTANTIATE_TEST_SUITE_P(
    tolvanctl, UpgradeExit,
    ::testing::Values(
        // The journal's name is a second name of a file outside: the guard refuses it at the
        // step's open, nothing is written into the file, the step does not run, exit 1.
        ExitCase{
            "journal_with_a_second_name_1", args({"1-2", "3"}),
            [](const test::TempServer &s) {
                s.writeFile(QStringLiteral("D:\\dehors"), QByteArray("à ne pas écrire ").repeated(100));
                EXPECT_EQ(::link(QFile::encodeName(s.path(QStringLiteral("D:\\dehors"))).constData(),
                                 QFile::encodeName(s.databasePath(1) + QStringLiteral("-journal")).constData()),
                          0);
                return nullptr;
            },
            1,
            [](const test::TempServer &s) {
                return runOf(1,
                             s.databasePath(1)
                                 + QStringLiteral("-journal : inaccessible (plusieurs noms) ; l'étape n'a pas été exécutée.\n"),
                             true)
                       + QStringLiteral("Étape 3 (MAJsoldesClients) : 0 instance(s) sur 2 mise(s) à jour (instances 1 à 2), "
                                        "arrêt sur l'échec de l'instance 1.\n");
            },
            QString(),
            [](const test::TempServer &s) {
                EXPECT_EQ(test::readFile(s.path(QStringLiteral("D:\\dehors"))), QByteArray("à ne pas écrire ").repeated(100));
                EXPECT_TRUE(s.serviceRunning(QStringLiteral("tolvanWeb001")));
                EXPECT_FALSE(QFile::exists(s.path(QStringLiteral("D:\\apps\\c0001\\backup"))));
                QFile::remove(s.databasePath(1) + QStringLiteral("-journal"));
                EXPECT_EQ(balance(s, 1), QStringLiteral("0"));
            }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvan
