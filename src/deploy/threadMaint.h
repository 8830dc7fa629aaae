#pragma once
#include "deploy/InstanceWorker.h"

#include <cstdint>

namespace tolvan {

// The deployment worker: for each instance of the range, stops its two services, replaces
// admServer, admClient\js and custServer (and shared when missing) with those of the source
// tree in the working directory, and starts the services again. Stops at the first failure.
class threadMaint : public InstanceWorker {
public:
    threadMaint(std::int64_t appDebut, std::int64_t appFin);

    std::int64_t appDebut;
    std::int64_t appFin;
    platform::FileRef folderAdmServerDest;
    platform::FileRef folderJSdest;
    platform::FileRef folderAdmServerSource;
    platform::FileRef folderJSsource;
    platform::FileRef folderAdmClientDest;
    platform::FileRef folderSharedSource;
    platform::FileRef folderSharedDest;
    platform::FileRef folderCustServerDest;
    platform::FileRef folderCustServerSource;

    void definitDossiers(std::int64_t n) override;
    void definitDossiersSource();

    void serviceStop();
    void serviceWebStop();
    void supprimeAdmServer();
    void supprimeJS();
    void supprimeCustServer();
    void copieAdmServer();
    void copieJS();
    void copieShared();
    void copieCustServer();
    void serviceStart();
    void serviceWebStart();

protected:
    void Run() override;

private:
    void fail(const QString &line);
};

} // namespace tolvan
