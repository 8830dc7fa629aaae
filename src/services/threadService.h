#pragma once
#include "instance/InstanceWorker.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace tolvan {

// The service worker: applies one named action (start, stop, restart, create or delete the two
// Windows services, clean old backups, write the session-return page) to every instance of a
// range, in ascending order. It reports only through lines of App().resultatStr.
//
// After a signal the run begins no new step: the instance under way gets its stopped services
// started again (a restart begun goes to its start) and counts as not handled. Once a service of
// the instance has been created or deleted, its steps go to their end first.
class threadService : public InstanceWorker {
public:
    threadService(std::int64_t appDebut, std::int64_t appFin, QString action);

    std::int64_t appDebut;
    std::int64_t appFin;
    QString action;
    std::int64_t numAppEncours = 0;

    void definitDossiers(std::int64_t n) override;

    // Service steps on the current instance.
    void serviceStart();
    void serviceStop();
    void serviceWebStart();
    void serviceWebStop();
    void serviceAdmRedemarre();
    void serviceWebRedemarre();

    // Creation and removal of the services of instance n.
    void serviceCree(std::int64_t n);
    void serviceWebCree(std::int64_t n);
    void serviceSup(std::int64_t n);
    void serviceWebSup(std::int64_t n);

    // Clean-up of the instance's backup, db and envoi subfolders. Unlike the other steps they
    // do not look at resultat first, so they also run for an instance just reported missing.
    void supAnciennesSauvegardes();
    void supAncienDb();
    void supAncienBackup();
    void supAncienEnvoi();

    // The session-return page of instance n.
    void creeFichierRetour1(std::int64_t n);

    // Ports given on the servers' command lines: 8001 / 8501 for instance 1.
    [[nodiscard]] static QString portAdm(std::int64_t n);
    [[nodiscard]] static QString portWeb(std::int64_t n);
    // "01" to "09", then 10, 250, 800: the number in the return page's name and host.
    [[nodiscard]] static QString numPageRetour(std::int64_t n);
    // The 38 lines of the return page, each followed by CR LF, in UTF-8.
    [[nodiscard]] static QByteArray pageRetour(const QString &num, const QString &domaine);

    // Whether an action name is one the worker knows (case ignored); unknown names do nothing.
    [[nodiscard]] static bool actionConnue(const QString &name);
    [[nodiscard]] static QStringList actionsConnues();

protected:
    void Run() override;

private:
    // The action's steps on instance n; false when a signal stopped them before their end.
    bool appliqueAction(std::int64_t n);
    // True when a signal came and the instance's steps may still stop (nothing irreversible done).
    bool sansNouvelArret();
    // The waits before a command (through the clock, which tests replace): until the service
    // manager has settled after the previous command, or the shorter one inside a restart.
    static void attendServiceStable();
    static void attendRedemarrage();
    // One command once the service manager has settled (said only, in a simulation); false when
    // it was not sent (the run failed, the instance is filtered out, or a signal came meanwhile).
    bool commandeSimple(const QString &service, const QString &verbe, bool filtre);
    // A complete command line once the service manager has settled (said only, in a simulation);
    // false when it was not sent.
    bool commandeComplete(const QString &line);
    // A command of a restart after its shorter wait (said only, in a simulation); false when a
    // signal came before a stop, which is then not run.
    bool commandeRedemarrage(const QString &service, const QString &verbe);
    void supDossierEntier(const QString &subfolder);

    // A change that cannot be taken back (a service created or deleted) has been made on the
    // instance under way: its steps then go to their end whatever signal comes, so that it is
    // not left half made.
    bool m_engagee = false;
};

} // namespace tolvan
