#include "upgrade/threadSpecial.h"

#include "app/App.h"
#include "common/cData.h"
#include "common/cDiv.h"
#include "common/div.h"
#include "platform/Clock.h"
#include "platform/CommandRunner.h"
#include "platform/Interrupt.h"
#include "upgrade/CustomerBalances.h"
#include "upgrade/DatabaseBackup.h"
#include "upgrade/cCpt.h"

#include <QUuid>

namespace tolvan {
namespace {

QVariant id(std::int64_t value) { return QVariant::fromValue<qint64>(value); }

const QString kNotRun = QStringLiteral(" ; l'étape n'a pas été exécutée.");
const QString kRolledBack = QStringLiteral(" : transaction annulée, la base n'a pas été modifiée.");

// The step's own connection; a database that cannot be opened is said, and the step ends
// without touching anything. A file the guard refused (the database, its -journal, -wal or
// -shm: a link, a second name, not a regular file) is named.
bool openDatabase(SqliteConnection &db, const platform::FileRef &file)
{
    if (cData::dbConnect(db, file))
        return true;
    if (db.refusal())
        App().appendLine(db.refusal()->text() + kNotRun);
    else
        App().appendLine(QStringLiteral("Impossible d'ouvrir la base de données ") + file.nativePath()
                         + QStringLiteral(" : l'étape n'a pas été exécutée."));
    return false;
}

// "1800 s", or "250 ms" for a limit that is not a whole number of seconds.
QString duration(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return QString::number(limit.count() / 1000) + QStringLiteral(" s");
    return QString::number(limit.count()) + QStringLiteral(" ms");
}

QString stepLabel(std::int64_t step, const QString &name)
{
    return QStringLiteral("l'étape ") + QString::number(step) + QStringLiteral(" (") + name + QLatin1Char(')');
}

// After finTrans: a step whose transaction was rolled back says why, so that the operator
// knows the services were left stopped on purpose.
void reportRolledBack(std::int64_t resultat, std::int64_t step, const QString &name, QString why)
{
    if (resultat == 1)
        return;
    if (why.isEmpty())
        why = QStringLiteral("erreur inconnue");
    App().appendLine(QStringLiteral("Échec de ") + stepLabel(step, name) + QStringLiteral(" : ") + why
                     + QStringLiteral(" ; transaction annulée, la base n'a pas été modifiée."));
}

} // namespace

QString threadSpecial::nomEtape(std::int64_t numAction)
{
    switch (numAction) {
    case 1:
        return QStringLiteral("MAJ");
    case 2:
        return QStringLiteral("MAJnumCompte");
    case 3:
        return QStringLiteral("MAJsoldesClients");
    case 4:
        return QStringLiteral("MAJuuid");
    default:
        return {};
    }
}

threadSpecial::threadSpecial(std::int64_t numApp, std::int64_t numAction) : numApp(numApp), numAction(numAction) {}

void threadSpecial::Run()
{
    resultat = 1;
    plage(numApp, numApp);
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
    if (interrompu()) {
        // Nothing was committed: the instance as it was, its services running again.
        relanceArretes([this](const QString &service) {
            if (service == appStr)
                serviceAdmStart();
            else
                serviceWebStart();
        });
    } else {
        serviceAdmStart();
        serviceWebStart();
        instanceFaite();
    }
    report(QStringLiteral("---- SPECIAL TERMINE ----- ") + QString::number(numApp));
}

void threadSpecial::serviceCommand(const QString &verb, const QString &service, const QString &line, bool waitBefore)
{
    if (resultat != 1)
        return;
    if (waitBefore)
        sleep(kServiceWaitMs);
    // The run goes on whatever the outcome: the next step only needs the command to be over. A
    // failure is only counted, for the exit status of the command line.
    if (platform::runCommand(QStringLiteral("sc ") + verb + QLatin1Char(' ') + service, div::commandTimeoutMs()).exitCode != 0)
        ++commandesEnEchec;
    else if (verb == QLatin1String("stop"))
        noteArret(service);
    else
        noteRelance(service);
    if (!waitBefore)
        sleep(kServiceWaitMs);
    report(line);
}

void threadSpecial::serviceAdmStop()
{
    if (arretDemande())
        return; // no service is stopped once a signal came
    serviceCommand(QStringLiteral("stop"), appStr, QStringLiteral("sc stop ") + appStr, false);
}

void threadSpecial::serviceWebStop()
{
    if (arretDemande())
        return;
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
    const auto notBegun = [&] {
        etapeNonExecutee = true;
        report(QStringLiteral("Interruption avant ") + stepLabel(step, name) + kNotRun);
    };
    if (arretDemande()) {
        notBegun();
        return;
    }
    SqliteConnection db;
    if (!openDatabase(db, fichierDatabase)) {
        etapeNonExecutee = true;
        return;
    }
    db.execute(QStringLiteral("PRAGMA cache_size=-") + QString::number(kStepCacheKiB));
    if (sauvegarde) {
        // Before the transaction: SQLite copies nothing from a database whose write lock is held.
        const auto copy = upgrade::backupDatabase(fichierDatabase.nativePath(), upgrade::backupFolder(folderAppStr),
                                                  upgrade::backupName(name, platform::Clock::instance().now()),
                                                  [this] { return arretDemande(); });
        if (copy.stopped) {
            etapeNonExecutee = true;
            report(QStringLiteral("Interruption de la sauvegarde avant ") + stepLabel(step, name)
                   + QStringLiteral(" : copie en cours supprimée") + kNotRun);
            return;
        }
        if (!copy.ok) {
            etapeNonExecutee = true;
            report(QStringLiteral("Échec de la sauvegarde avant ") + stepLabel(step, name) + QStringLiteral(" : ") + copy.error
                   + kNotRun);
            return;
        }
        sauvegardeFaite = copy.path;
        report(QStringLiteral("Sauvegarde de la base avant ") + stepLabel(step, name) + QStringLiteral(" : ") + copy.path);
    }
    if (arretDemande()) {
        notBegun();
        return;
    }
    m_raisonEchec.clear();
    // From the start of the transaction: the copy before it is bounded by the database's size. A
    // signal stops the statement under way at the same points.
    db.setTimeLimit(std::chrono::steady_clock::now() + dureeMaxEtape, [] { return platform::interrupt::requested(); });
    cData::debutTransImmediat(db, resultat);
    if (resultat == 1)
        work(db);
    // The end of the transaction is never stopped: a roll-back must run to its end.
    db.clearTimeLimit();
    // Stopped by a signal, or one came before the commit: nothing is committed. The statement's
    // failure was the signal's doing, not the step's, and the run is no failed run.
    if ((db.stopRequested() || resultat == 1) && arretDemande()) {
        std::int64_t annulation = 2;
        cData::finTrans(db, annulation);
        resultat = 1;
        etapeNonExecutee = true;
        report(QStringLiteral("Interruption de ") + stepLabel(step, name) + kRolledBack);
        return;
    }
    if (db.timeLimitReached()) {
        // Whatever the statement stopped was (even one whose failure a step lets pass).
        resultat = 2;
        m_raisonEchec
            = QStringLiteral("étape arrêtée au bout de sa durée maximale (") + duration(dureeMaxEtape) + QLatin1Char(')');
    }
    cData::finTrans(db, resultat);
    reportRolledBack(resultat, step, name, m_raisonEchec.isEmpty() ? db.lastFailureMessage() : m_raisonEchec);
}

bool threadSpecial::readIds(SqliteConnection &db, const QString &query, std::vector<std::int64_t> &ids)
{
    const auto rows = db.prepare(query);
    if (!rows)
        return false;
    while (rows->next()) {
        ids.push_back(rows->columnInt64(1));
        m_yieldPoint();
    }
    return !db.error();
}

void threadSpecial::MAJ()
{
    inTransaction(1, nomEtape(1), [this](SqliteConnection &db) { fillNumCompte(db, true); });
}

void threadSpecial::MAJnumCompte()
{
    inTransaction(2, nomEtape(2), [this](SqliteConnection &db) { fillNumCompte(db, false); });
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
    // Only the ids are kept: the updates below change the table that a running query would read.
    std::vector<std::int64_t> ids;
    if (!readIds(db, QStringLiteral("SELECT client.idClient FROM client"), ids))
        resultat = 2;
    for (std::size_t i = 0; i < ids.size() && resultat == 1; ++i) {
        QString numCompte;
        // The first customer account found; none leaves the number empty.
        cData::recupString(QStringLiteral("SELECT numCompte FROM compte WHERE idClient=? AND idRacineCompte=5"), {id(ids[i])},
                           numCompte, db, resultat);
        // Bound, not quoted: an account number may hold an apostrophe.
        cData::execute(QStringLiteral("UPDATE client SET numCompte=? WHERE idClient=?"), {numCompte, id(ids[i])}, db, resultat);
        m_yieldPoint();
    }
}

void threadSpecial::depassement(std::int64_t idCompte, const QString &quoi)
{
    resultat = 2;
    m_raisonEchec = QStringLiteral("compte ") + QString::number(idCompte) + QStringLiteral(" : dépassement de capacité ") + quoi;
}

std::optional<std::int64_t> threadSpecial::soldeCompte(std::int64_t idCompte, const upgrade::CustomerBalances::Totals &totals,
                                                       SqliteConnection &db)
{
    const upgrade::AccountBalance solde = upgrade::accountBalance(idCompte, totals, db);
    if (solde.code != 1)
        resultat = solde.code; // the sum query failed
    switch (solde.failure) {
    case upgrade::BalanceFailure::None:
    case upgrade::BalanceFailure::Database:
        break;
    case upgrade::BalanceFailure::DebitSum:
        depassement(idCompte, QStringLiteral("de la somme des débits"));
        break;
    case upgrade::BalanceFailure::CreditSum:
        depassement(idCompte, QStringLiteral("de la somme des crédits"));
        break;
    case upgrade::BalanceFailure::Difference:
        depassement(idCompte, QStringLiteral("du solde (crédits moins débits)"));
        break;
    }
    return solde.value;
}

void threadSpecial::MAJsoldesClients()
{
    inTransaction(3, nomEtape(3), [this](SqliteConnection &db) {
        // Every account's sums from one pass over the journal, then one UPDATE per account in
        // the order of the accounts: the first account that fails stops the step.
        upgrade::CustomerBalances balances;
        const auto giveWay = [this] { m_yieldPoint(); };
        // A failing account query leaves every balance as it was and is no failure of the run.
        if (!balances.readAccounts(db, giveWay) || balances.size() == 0)
            return;
        if (!balances.sumJournal(db, giveWay)) {
            resultat = 2;
            return;
        }
        for (std::size_t i = 0; i < balances.size() && resultat == 1; ++i) {
            const std::int64_t idCompte = balances.account(i);
            if (const auto solde = soldeCompte(idCompte, balances.totals(i), db))
                cCpt::updateSolde(idCompte, *solde, db, resultat);
            m_yieldPoint();
        }
    });
}

void threadSpecial::MAJuuid()
{
    inTransaction(4, nomEtape(4), [this](SqliteConnection &db) {
        const QString query = QStringLiteral("SELECT client.idClient FROM client WHERE uuid='' AND anonyme=0 AND corbeille=0 ");
        std::vector<std::int64_t> ids;
        const bool read = readIds(db, query, ids);
        cDiv::log(query);
        if (!read)
            resultat = 2;
        for (std::size_t i = 0; i < ids.size() && resultat == 1; ++i) {
            // Random (version 4), braced: {xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx}.
            const QString uuid = QUuid::createUuid().toString(QUuid::WithBraces);
            cData::execute(QStringLiteral("UPDATE client SET uuid=? WHERE idClient=?"), {uuid, id(ids[i])}, db, resultat);
            m_yieldPoint();
        }
    });
}

} // namespace tolvan
