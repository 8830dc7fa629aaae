#pragma once
#include "platform/FileRef.h"
#include "platform/WorkerThread.h"

#include <QString>
#include <cstdint>

namespace tolvan {

// Base of the workers that act on one instance at a time (deployment, services, upgrade):
// the run state and the names and paths that definitDossiers fills for each instance.
class InstanceWorker : public platform::WorkerThread {
public:
    std::int64_t resultat = 1;
    QString appStr;
    QString webStr;
    QString folderAppStr;
    platform::FileRef folderApp;
    platform::FileRef fichierDatabase;

    // Names and paths of instance n; a missing instance folder or database sets resultat to 2
    // with its " nil." line.
    virtual void definitDossiers(std::int64_t n);

protected:
    static void report(const QString &line);
    // Reads reglageMagasin.servWeb from the instance database in one transaction (a database
    // error sets resultat to 2) and starts the web service only when it is 1. A database that
    // cannot be opened is said in a line; the web service then stays stopped.
    void startWebServicePerSetting();
};

} // namespace tolvan
