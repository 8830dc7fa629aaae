#include "verify/ZipVerification.h"

#include "app/LineEnd.h"
#include "app/NameEscape.h"
#include "platform/InputFile.h"
#include "platform/Interrupt.h"
#include "platform/IoError.h"
#include "verify/ArchiveVerifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <unzip.h>
#include <utility>

namespace tolvan::verify {
namespace {

using platform::IoError;

struct UnzipCloser {
    void operator()(void *handle) const { unzClose(static_cast<unzFile>(handle)); }
};
using UnzipHandle = std::unique_ptr<void, UnzipCloser>;

std::atomic<qint64> g_extractionLimit{kZipExtractionLimit};

// The ZIP as minizip reads it: the file opened by the program's own file layer, by the name's
// bytes, through a buffer of its own. minizip reads the headers two and four bytes at a time,
// seeking before many of them; through stdio every seek drops the buffer, so a header whose
// extra field claims 64 KB of zeros cost some 30,000 system calls, and a hostile ZIP of many
// such entries took a hundred times longer to read than its size says. Seeks here only move a
// position; a read outside the buffer fills it again from there.
struct BufferedZipFile {
    static constexpr qint64 kBufferSize = qint64{64} * 1024;
    explicit BufferedZipFile(platform::InputFile opened) : file(std::move(opened)) {}
    platform::InputFile file;
    qint64 position = 0;
    qint64 bufferStart = 0;
    qint64 bufferLength = 0;
    bool filled = false; // the buffer holds bufferLength bytes from bufferStart
    QByteArray buffer{kBufferSize, Qt::Uninitialized};
    bool failed = false;

    // Up to `wanted` bytes from the position, fewer only at the end of the file; -1 when the
    // system fails (minizip is C: no exception may cross it).
    qint64 readFile(char *out, qint64 wanted)
    {
        qint64 got = 0;
        try {
            while (got < wanted) {
                const qsizetype n = file.readAt(position + got, out + got, wanted - got);
                if (n == 0)
                    break;
                got += n;
            }
        } catch (const IoError &) {
            return -1;
        }
        return got;
    }

    uLong read(char *out, uLong size)
    {
        const auto wanted = static_cast<qint64>(size);
        if (wanted >= kBufferSize) { // the entries' data: read as it is, past the buffer
            const qint64 got = readFile(out, wanted);
            if (got < 0) {
                failed = true;
                return 0;
            }
            position += got;
            return static_cast<uLong>(got);
        }
        // A buffer filled short ends where the file ends: past it there is nothing to read again.
        const bool holdsTheEnd = filled && bufferLength < kBufferSize && position >= bufferStart;
        const bool holdsAll = filled && position >= bufferStart && position + wanted <= bufferStart + bufferLength;
        if (!holdsTheEnd && !holdsAll) {
            filled = true;
            bufferStart = position;
            bufferLength = readFile(buffer.data(), kBufferSize);
            if (bufferLength < 0) {
                failed = true;
                bufferLength = 0;
                return 0;
            }
        }
        const qint64 got = std::clamp<qint64>(bufferStart + bufferLength - position, 0, wanted);
        if (got == 0)
            return 0;
        std::copy_n(buffer.constData() + (position - bufferStart), got, out);
        position += got;
        return static_cast<uLong>(got);
    }
};

BufferedZipFile *zipFile(voidpf stream) { return static_cast<BufferedZipFile *>(stream); }

// The "path" minizip is given is the file already open; it stays its caller's.
voidpf ZCALLBACK openZip(voidpf, const void *opened, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return const_cast<void *>(opened);
}

uLong ZCALLBACK readZip(voidpf, voidpf stream, void *out, uLong size)
{
    return zipFile(stream)->read(static_cast<char *>(out), size);
}

uLong ZCALLBACK writeZip(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellZip(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(zipFile(stream)->position); }

long ZCALLBACK seekZip(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    BufferedZipFile *zip = zipFile(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = zip->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = zip->file.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    if (offset > static_cast<ZPOS64_T>(std::numeric_limits<qint64>::max() - base))
        return -1;
    zip->position = base + static_cast<qint64>(offset);
    return 0;
}

int ZCALLBACK closeZip(voidpf, voidpf) { return 0; }

int ZCALLBACK zipError(voidpf, voidpf stream) { return zipFile(stream)->failed ? 1 : 0; }

zlib_filefunc64_def bufferedZipIo()
{
    zlib_filefunc64_def io{};
    io.zopen64_file = openZip;
    io.zread_file = readZip;
    io.zwrite_file = writeZip;
    io.ztell64_file = tellZip;
    io.zseek64_file = seekZip;
    io.zclose_file = closeZip;
    io.zerror_file = zipError;
    return io;
}

constexpr uLong kFlagEncrypted = 0x1;
constexpr uLong kFlagUtf8Name = 0x800;

// Entry names are UTF-8 when the archiver says so; older archivers write a DOS code page,
// read here as Latin-1 unless the bytes happen to be valid UTF-8.
QString decodeEntryName(const QByteArray &raw, uLong flag)
{
    if (flag & kFlagUtf8Name)
        return QString::fromUtf8(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : name;
}

IoError writeFailure(const QString &path, const QFile &out)
{
    return IoError(QStringLiteral("impossible d'écrire %1 (%2)").arg(path, out.errorString()));
}

// Copies the current entry (already opened) into path, chunk by chunk, taking what it writes
// from `budget`: a small ZIP can inflate to far more than the disk holds, and the temporary
// directory usually shares its disk with the server's instances. False when stopped.
bool copyCurrentEntry(unzFile zip, const QString &entryName, const QString &path, qint64 &budget, const CheckOptions &options)
{
    // Unbuffered: every write reaches the system, which tells why it fails.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw writeFailure(path, out);
    QByteArray chunk(kZipChunkSize, Qt::Uninitialized);
    for (;;) {
        if (options.stop && options.stop())
            return false;
        const int read = unzReadCurrentFile(zip, chunk.data(), kZipChunkSize);
        if (read < 0)
            throw IoError(QStringLiteral("impossible de lire l'entrée %1 du ZIP (code %2)").arg(entryName).arg(read));
        if (read == 0)
            break;
        if (read > budget)
            throw IoError(QStringLiteral("le contenu du ZIP dépasse %1 Mo une fois décompressé")
                              .arg(g_extractionLimit.load() / (qint64(1024) * 1024)));
        budget -= read;
        // A write cut short (the disk filled up during it) says nothing; the next one fails
        // with the system's reason, which is what the operator needs to see.
        for (qint64 written = 0; written < read;) {
            const qint64 n = out.write(chunk.constData() + written, read - written);
            if (n <= 0)
                throw writeFailure(path, out);
            written += n;
        }
    }
    out.close();
    // The checksum is compared once the whole entry has been read.
    if (unzCloseCurrentFile(zip) == UNZ_CRCERROR)
        throw IoError(QStringLiteral("l'entrée %1 du ZIP est altérée (somme de contrôle incorrecte)").arg(entryName));
    return true;
}

enum class Extraction { Done, NotAZip, Duplicate, Stopped };

// The name the current entry is extracted under, or empty when it is skipped (folders, names
// that would leave the folder, entries that need a password).
QString currentEntryName(unzFile uf, QByteArray &rawName, QString *storedName = nullptr)
{
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(uf, &info, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    const QString stored = decodeEntryName(rawName.left(static_cast<qsizetype>(info.size_filename)), info.flag);
    if (storedName)
        *storedName = stored;
    if (info.flag & kFlagEncrypted)
        return {};
    return extractedName(stored);
}

// Extracts every readable entry directly into folder, under the last component of its name.
// Two entries that would land on the same name (letter case aside, as on Windows) make the ZIP
// ambiguous: which one is verified would depend on their order, so nothing is extracted and
// `duplicate` receives the name.
Extraction extractAll(const QString &zipPath, const QString &folder, QString &duplicate, const CheckOptions &options)
{
    // A ZIP is read from its end, so only a regular file can be one: anything else is refused
    // unread (a named pipe would wait for ever for a writer). Opened once, by the name's bytes,
    // it is the very file read below.
    platform::OpenAttempt opened = platform::InputFile::tryOpen(zipPath, platform::InputFile::Accept::RegularOnly);
    if (!opened.file)
        return Extraction::NotAZip;
    BufferedZipFile source(std::move(*opened.file));
    zlib_filefunc64_def io = bufferedZipIo();
    UnzipHandle zip(unzOpen2_64(&source, &io));
    if (!zip)
        return Extraction::NotAZip;
    unzFile uf = static_cast<unzFile>(zip.get());
    QByteArray rawName(0xFFFF + 1, Qt::Uninitialized); // the largest name a ZIP can store

    QSet<QString> seen;
    for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        const QString name = currentEntryName(uf, rawName);
        if (name.isEmpty())
            continue;
        const QString folded = name.toCaseFolded();
        if (seen.contains(folded)) {
            duplicate = name;
            return Extraction::Duplicate;
        }
        seen.insert(folded);
    }

    qint64 budget = g_extractionLimit.load();
    for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        QString storedName;
        const QString name = currentEntryName(uf, rawName, &storedName);
        if (name.isEmpty() || unzOpenCurrentFile(uf) != UNZ_OK)
            continue;
        if (!copyCurrentEntry(uf, storedName, folder + QLatin1Char('/') + name, budget, options))
            return Extraction::Stopped;
    }
    return Extraction::Done;
}

// The lines above the verdict: the ZIP's name and the archive's base name.
QString zipHead(const platform::FileRef &zip, const QString &baseName)
{
    return QStringLiteral("Fichier : ") + escapedName(zip.name()) + kLineEnd + kLineEnd + QStringLiteral("Archive : ")
           + escapedName(baseName) + kLineEnd + kLineEnd;
}

} // namespace

qint64 setZipExtractionLimit(qint64 bytes) { return g_extractionLimit.exchange(bytes); }

QString extractedName(const QString &storedName)
{
    const qsizetype cut = std::max(storedName.lastIndexOf(QLatin1Char('/')), storedName.lastIndexOf(QLatin1Char('\\')));
    QString last = storedName.mid(cut + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return {};
    return last;
}

QString zipDuplicateText(const QString &name)
{
    return QStringLiteral("Erreur : le ZIP contient plusieurs entrées nommées %1.").arg(name);
}

VerificationReport verifyZipArchive(const platform::FileRef &zip, const QString &key, platform::FileRef *dossierTemp,
                                    const CheckOptions &options)
{
    if (dossierTemp)
        *dossierTemp = {};
    try {
        // A new folder of a unique name, made by the create-new primitive: nothing that already
        // stands in the temporary directory is reused or removed. It goes with everything
        // extracted into it when this function returns, whichever way, or when an interruption
        // ends the process first.
        // (An absent temporary directory gives an empty path, which must not become the root.)
        const QString tempRoot = QDir::tempPath();
        if (tempRoot.isEmpty() || !QFileInfo(tempRoot).isDir())
            throw IoError(QStringLiteral("le dossier temporaire est introuvable"));
        platform::interrupt::Cleanup removal;
        QTemporaryDir temp(tempRoot + QStringLiteral("/verif_archive_XXXXXX"));
        if (!temp.isValid())
            throw IoError(QStringLiteral("impossible de créer le dossier temporaire dans %1 (%2)")
                              .arg(QDir::toNativeSeparators(tempRoot), temp.errorString()));
        temp.setAutoRemove(false);
        removal = platform::interrupt::removeWhenDone(temp.path());
        const platform::FileRef folder(temp.path());
        if (dossierTemp)
            *dossierTemp = folder;

        QString duplicate;
        switch (extractAll(zip.nativePath(), temp.path(), duplicate, options)) {
        case Extraction::NotAZip:
            return {Outcome::Error, kZipNotOpened};
        case Extraction::Duplicate:
            return {Outcome::Error, zipDuplicateText(duplicate)};
        case Extraction::Stopped:
            return {Outcome::Interrupted, kInterrupted};
        case Extraction::Done:
            break;
        }

        // The last match in listing order wins.
        platform::FileRef archive;
        QString baseName;
        const int count = folder.count();
        for (int i = 1; i <= count; ++i) {
            const platform::FileRef entry = folder.item(i);
            const QString name = entry.name();
            if (entry.isFolder() || !name.startsWith(QLatin1String("archive-fiscale-"), Qt::CaseInsensitive)
                || !name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
                continue;
            archive = entry;
            baseName = name.chopped(4);
        }
        if (archive.isNull())
            return {Outcome::Error, kZipNoArchive};

        // Extracted entries are regular files this run made, straight into the folder (none is a
        // folder): the signature is looked for by opening it.
        constexpr auto kRegular = platform::InputFile::Accept::RegularOnly;
        const platform::FileRef signature = folder.child(baseName + QStringLiteral(".sig"));
        platform::OpenAttempt signatureFile = platform::InputFile::tryOpen(signature.nativePath(), kRegular);
        if (signatureFile.absent)
            return {Outcome::Error, kZipNoSignature};

        const QString trimmedKey = key.trimmed();
        if (trimmedKey.isEmpty())
            return {Outcome::Error, kNoKey};

        CheckOptions extracted = options;
        extracted.accept = kRegular;
        platform::OpenAttempt archiveFile = platform::InputFile::tryOpen(archive.nativePath(), kRegular);
        return reportOf(checkOpenedPair(archiveFile, signatureFile, normaliseKey(trimmedKey).toUtf8(), extracted),
                        zipHead(zip, baseName), archive.name(), signature.name());
    } catch (const IoError &e) {
        return {Outcome::Error, kErrorPrefix + e.message()};
    }
}

} // namespace tolvan::verify
