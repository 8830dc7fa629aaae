#pragma once
#include <QString>
#include <atomic>
#include <mutex>

namespace tolvan {

// The application object: the little state that the window and every worker share.
// resultatStr is guarded by one mutex: every append and the pump's take-and-empty exclude
// each other, so no reported line is lost or shown twice.
class Application {
public:
    // resultatStr
    void appendLine(const QString &line);      // the line and CR LF
    [[nodiscard]] QString takeResultat();      // take and empty, in one step
    [[nodiscard]] QString resultatStr() const; // a copy, for tests and the command line

    // Logging switch and identifier (nothing in the program sets them; tests do).
    std::atomic<bool> ecritLog{false};
    void setCodeApp(const QString &code);
    [[nodiscard]] QString codeApp() const;

    // Step clock of the step logger: the update runs under the lock as one critical section.
    template <typename F> auto withLogEtape(F &&f)
    {
        std::lock_guard lock(m_logEtapeMutex);
        return f(m_logEtape);
    }

    [[nodiscard]] QString nomDomaine() const;
    void setNomDomaine(const QString &domain);

    // Open handler: chooses the domain name from the server marker path.
    void open();

    // Back to the start-up values (for tests).
    void reset();

private:
    mutable std::mutex m_resultatMutex;
    QString m_resultatStr;
    mutable std::mutex m_textMutex;
    QString m_codeApp;
    QString m_nomDomaine;
    std::mutex m_logEtapeMutex;
    double m_logEtape = 0;
};

// The global accessor, usable from any thread.
Application &App();

} // namespace tolvan
