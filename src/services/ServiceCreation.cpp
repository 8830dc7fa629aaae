#include "services/threadService.h"

#include "common/div.h"

namespace tolvan {
namespace {
QString padded(std::int64_t n, int digits) { return QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0')); }

// sc create NAME binPath="D:\apps\CODE\FOLDER\admServer.exe --port=PORT" start= delayed-auto
QString creationLine(const QString &serviceName, const QString &code, const QString &programFolder, const QString &port)
{
    return QStringLiteral("sc create ") + serviceName + QStringLiteral(" binPath=\"D:\\apps\\") + code + QLatin1Char('\\')
           + programFolder + QStringLiteral("\\admServer.exe --port=") + port + QStringLiteral("\" start= delayed-auto");
}
} // namespace

// No two instances of 1 to 999 share a port: 8001-8499 then 10500-10999 for the administration
// servers, 8501-8699 then 9200-9999 for the web servers.
QString threadService::portAdm(std::int64_t n) { return (n < 500 ? QStringLiteral("8") : QStringLiteral("10")) + padded(n, 3); }

QString threadService::portWeb(std::int64_t n)
{
    if (n < 100)
        return QStringLiteral("85") + padded(n, 2);
    if (n < 200)
        return QStringLiteral("86") + padded(n - 100, 2);
    return QStringLiteral("9") + padded(n, 3);
}

void threadService::serviceCree(std::int64_t n)
{
    if (resultat != 1)
        return;
    if (commandeComplete(creationLine(appStr, folderAppStr, QStringLiteral("admServer"), portAdm(n))))
        m_engagee = true;
}

void threadService::serviceWebCree(std::int64_t n)
{
    if (resultat != 1)
        return;
    if (commandeComplete(creationLine(webStr, folderAppStr, QStringLiteral("custServer"), portWeb(n))))
        m_engagee = true;
}

// Removal does not stop the service: the actions stop it first.
void threadService::serviceSup(std::int64_t)
{
    if (commandeSimple(appStr, QStringLiteral("sc delete"), false))
        m_engagee = true;
}

void threadService::serviceWebSup(std::int64_t)
{
    if (commandeSimple(webStr, QStringLiteral("sc delete"), false))
        m_engagee = true;
}

} // namespace tolvan
