/*
 * Guards the shared state with short critical sections, one mutex for the result text and another
 * for the code and domain name, and holds no two of these locks at once, so the mutexes need no
 * order among themselves.
 */
#include "app/App.h"

#include "BuildConfig.h"
#include "app/LineEnd.h"
#include "platform/DrivePath.h"
#include "platform/FileRef.h"

namespace tolvan {

Application &App()
{
    static Application app;
    return app;
}

void Application::appendLine(const QString &line)
{
    std::lock_guard lock(m_resultatMutex);
    m_resultatStr += line;
    m_resultatStr += kLineEnd;
}

QString Application::takeResultat()
{
    std::lock_guard lock(m_resultatMutex);
    QString taken;
    // The swap leaves the shared text empty and copies no characters while the lock is held.
    taken.swap(m_resultatStr);
    return taken;
}

QString Application::resultatStr() const
{
    std::lock_guard lock(m_resultatMutex);
    return m_resultatStr;
}

void Application::setCodeApp(const QString &code)
{
    std::lock_guard lock(m_textMutex);
    m_codeApp = code;
}

QString Application::codeApp() const
{
    std::lock_guard lock(m_textMutex);
    return m_codeApp;
}

QString Application::nomDomaine() const
{
    std::lock_guard lock(m_textMutex);
    return m_nomDomaine;
}

void Application::setNomDomaine(const QString &domain)
{
    std::lock_guard lock(m_textMutex);
    m_nomDomaine = domain;
}

void Application::open()
{
    const platform::FileRef marker(platform::nativeServerPath(QStringLiteral("D:\\apps\\a_serveur2.txt")));
    setNomDomaine(QString::fromUtf8(marker.exists() ? build::kSecondaryDomain : build::kPrimaryDomain));
}

// Each value is reset in turn, under its own lock, so a concurrent reader can see some cleared and
// others not yet.
void Application::reset()
{
    (void)takeResultat();
    ecritLog = false;
    setCodeApp({});
    setNomDomaine({});
    withLogEtape([](double &v) { v = 0; });
}

} // namespace tolvan
