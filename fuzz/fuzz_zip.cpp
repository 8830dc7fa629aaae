// ZIP verification of an arbitrary file, extraction into the temporary folder included.
// The process gets its own temporary directory, so that anything left behind by a run (an
// extraction folder that was not removed, a file written outside it) is seen and aborts.
#include "verify/ArchiveVerifier.h"
#include "verify/ZipVerification.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Workspace {
    QString folder;
    QString input;
    QString key;
};

const Workspace &workspace()
{
    // Kept for the whole process (never destroyed), so the clean-up at exit can still read it.
    static const Workspace &ws = *[] {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tolvan-fuzz-zip-XXXXXX"));
        if (!made.isValid()) {
            (void)std::fprintf(stderr, "cannot make a temporary folder: %s\n", qPrintable(made.errorString()));
            std::abort();
        }
        made.setAutoRemove(false);
        // QDir::tempPath() reads TMP/TMPDIR on each call: the extraction folders go in here.
        qputenv("TMPDIR", QFile::encodeName(made.path()));
        qputenv("TMP", QFile::encodeName(made.path()));
        auto *w = new Workspace{made.path(), made.path() + QStringLiteral("/input.zip"), tolvan::verify::defaultPublicKey()};
        (void)std::atexit([] { QDir(workspace().folder).removeRecursively(); });
        return w;
    }();
    return ws;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Workspace &ws = workspace();
    {
        QFile file(ws.input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            (void)std::fprintf(stderr, "cannot write %s\n", qPrintable(ws.input));
            std::abort();
        }
    }
    tolvan::platform::FileRef dossierTemp;
    const auto report = tolvan::verify::verifyZipArchive(tolvan::platform::FileRef(ws.input), ws.key, &dossierTemp);
    if (report.text.isEmpty()) {
        (void)std::fprintf(stderr, "empty result text\n");
        std::abort();
    }
    // Only the input may remain in the workspace.
    const QStringList left = QDir(ws.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (left != QStringList{QStringLiteral("input.zip")} || (!dossierTemp.isNull() && dossierTemp.exists())) {
        (void)std::fprintf(stderr, "left in the temporary directory: %s\n", qPrintable(left.join(QStringLiteral(", "))));
        std::abort();
    }
    return 0;
}
