#include "upgrade/threadSpecial.h"

#include "app/App.h"
#include "common/cData.h"
#include "common/cDiv.h"
#include "upgrade/cCpt.h"

#include <QUuid>

namespace tolvan {
namespace {

QVariant id(std::int64_t value) { return QVariant::fromValue<qint64>(value); }

// The step's own connection; a database that cannot be opened is said, and the step ends
// without touching anything.
bool openDatabase(SqliteConnection &db, const platform::FileRef &file)
{
    if (cData::dbConnect(db, file))
        return true;
    App().appendLine(QStringLiteral("Impossible d'ouvrir la base de données ") + file.nativePath()
                     + QStringLiteral(" : l'étape n'a pas été exécutée."));
    return false;
}

// After finTrans: a step whose transaction was rolled back says why, so that the operator
// knows the services were left stopped on purpose.
void reportRolledBack(std::int64_t resultat, std::int64_t step, const QString &name, const SqliteConnection &db)
{
    if (resultat == 1)
        return;
    QString why = db.lastFailureMessage();
    if (why.isEmpty())
        why = QStringLiteral("erreur inconnue");
    App().appendLine(QStringLiteral("Échec de l'étape ") + QString::number(step) + QStringLiteral(" (") + name
                     + QStringLiteral(") : ") + why + QStringLiteral(" ; transaction annulée, la base n'a pas été modifiée."));
}

} // namespace

threadSpecial::threadSpecial(std::int64_t numApp, std::int64_t numAction) : numApp(numApp), numAction(numAction) {}

void threadSpecial::Run()
{
    resultat = 1;
    definitDossiers(numApp);
    serviceAdmStop();
    serviceWebStop();
    switch (numAction) {
    case 1:
        MAJ();
        break;
    case 2:
        MAJnumCompte();
        break;
    case 3:
        MAJsoldesClients();
        break;
    case 4:
        MAJuuid();
        break;
    default:
        break;
    }
    serviceAdmStart();
    serviceWebStart();
    report(QStringLiteral("---- SPECIAL TERMINE ----- ") + QString::number(numApp));
}

void threadSpecial::serviceCommand(const QString &verb, const QString &service, const QString &line, bool waitBefore)
{
    if (resultat != 1)
        return;
    if (waitBefore)
        sleep(kServiceWaitMs);
    sh = std::make_unique<platform::ShellRunner>();
    // Neither the status nor the output is read: the next step only needs the command to be over.
    (void)sh->run(QStringLiteral("sc ") + verb + QLatin1Char(' ') + service, kCommandTimeoutMs);
    if (!waitBefore)
        sleep(kServiceWaitMs);
    report(line);
}

void threadSpecial::serviceAdmStop()
{
    serviceCommand(QStringLiteral("stop"), appStr, QStringLiteral("sc stop ") + appStr, false);
}

void threadSpecial::serviceWebStop()
{
    serviceCommand(QStringLiteral("stop"), webStr, QStringLiteral("sc stop ") + webStr, false);
}

void threadSpecial::serviceAdmStart()
{
    serviceCommand(QStringLiteral("start"), appStr, QStringLiteral("sc start ") + appStr + QStringLiteral(" --------"), true);
}

void threadSpecial::serviceWebStart()
{
    serviceCommand(QStringLiteral("start"), webStr, QStringLiteral("sc start ") + webStr, true);
}

void threadSpecial::inTransaction(std::int64_t step, const QString &name, const std::function<void(SqliteConnection &)> &work)
{
    if (resultat != 1)
        return;
    SqliteConnection db;
    if (!openDatabase(db, fichierDatabase))
        return;
    cData::debutTransImmediat(db, resultat);
    if (resultat == 1)
        work(db);
    cData::finTrans(db, resultat);
    reportRolledBack(resultat, step, name, db);
}

void threadSpecial::MAJ()
{
    inTransaction(1, QStringLiteral("MAJ"), [this](SqliteConnection &db) { fillNumCompte(db, true); });
}

void threadSpecial::MAJnumCompte()
{
    inTransaction(2, QStringLiteral("MAJnumCompte"), [this](SqliteConnection &db) { fillNumCompte(db, false); });
}

void threadSpecial::fillNumCompte(SqliteConnection &db, bool addColumns)
{
    if (addColumns) {
        cData::execute(QStringLiteral("ALTER TABLE client ADD COLUMN  echeance INTEGER NOT NULL DEFAULT 30 "), db, resultat);
        cData::execute(QStringLiteral("ALTER TABLE client ADD COLUMN  numCompte TEXT NOT NULL DEFAULT '' COLLATE NOCASE "), db,
                       resultat);
        if (resultat != 1)
            return;
    }
    auto rs = db.select(QStringLiteral("SELECT client.idClient FROM client"));
    if (!rs)
        resultat = 2;
    const std::int64_t n = rs ? rs->rowCount() : 0;
    for (std::int64_t i = 0; i < n && resultat == 1; ++i) {
        const std::int64_t idClient = rs->columnInt64(1);
        QString numCompte;
        // The first customer account found; none leaves the number empty.
        cData::recupString(QStringLiteral("SELECT numCompte FROM compte WHERE idClient=? AND idRacineCompte=5"), {id(idClient)},
                           numCompte, db, resultat);
        // Bound, not quoted: an account number may hold an apostrophe.
        cData::execute(QStringLiteral("UPDATE client SET numCompte=? WHERE idClient=?"), {numCompte, id(idClient)}, db, resultat);
        rs->moveNext();
        yield();
    }
    cData::fermeRS(rs);
}

void threadSpecial::MAJsoldesClients()
{
    inTransaction(3, QStringLiteral("MAJsoldesClients"), [this](SqliteConnection &db) {
        // A failing account query leaves every balance as it was and is no failure of the run.
        auto rs = db.select(QStringLiteral("SELECT idCompte FROM compte WHERE idRacineCompte=5"));
        const std::int64_t n = rs && !db.error() ? rs->rowCount() : 0;
        for (std::int64_t i = 0; i < n && resultat == 1; ++i) {
            const std::int64_t idCompte = rs->columnInt64(1);
            std::int64_t debit = 0;
            std::int64_t credit = 0;
            cCpt::recTotalDebitCredit(idCompte, debit, credit, db, resultat);
            cCpt::updateSolde(idCompte, credit - debit, db, resultat);
            rs->moveNext();
            yield();
        }
        cData::fermeRS(rs);
    });
}

void threadSpecial::MAJuuid()
{
    inTransaction(4, QStringLiteral("MAJuuid"), [this](SqliteConnection &db) {
        const QString query = QStringLiteral("SELECT client.idClient FROM client WHERE uuid='' AND anonyme=0 AND corbeille=0 ");
        auto rs = db.select(query);
        cDiv::log(query);
        if (!rs)
            resultat = 2;
        const std::int64_t n = rs ? rs->rowCount() : 0;
        for (std::int64_t i = 0; i < n && resultat == 1; ++i) {
            // Random (version 4), braced: {xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx}.
            const QString uuid = QUuid::createUuid().toString(QUuid::WithBraces);
            cData::execute(QStringLiteral("UPDATE client SET uuid=? WHERE idClient=?"), {uuid, id(rs->columnInt64(1))}, db,
                           resultat);
            rs->moveNext();
            yield();
        }
        cData::fermeRS(rs);
    });
}

} // namespace tolvan
