#pragma once
#include "platform/FileRef.h"
#include "verify/ManualVerification.h"

#include <QString>
#include <QtGlobal>

namespace tolvan::verify {

inline const QString kZipNotOpened = QStringLiteral("Erreur : impossible d'ouvrir le fichier ZIP.");
inline const QString kZipNoArchive = QStringLiteral("Erreur : fichier CSV d'archive non trouvé dans le ZIP.");
inline const QString kZipNoSignature = QStringLiteral("Erreur : fichier de signature (.sig) non trouvé.");

// Size of one read while extracting an entry, so memory does not grow with the ZIP.
inline constexpr unsigned kZipChunkSize = 100000;

// The most a run extracts, all entries together (1 GB): beyond it the run ends with an
// "Erreur : " text and everything extracted is removed. A daily archive is far smaller.
inline constexpr qint64 kZipExtractionLimit = qint64(1024) * 1024 * 1024;

// Sets the extraction bound and returns the previous one (for tests).
qint64 setZipExtractionLimit(qint64 bytes);

// Extracts a ZIP into a new folder "verif_archive_…" of the temporary directory, finds the
// archive "archive-fiscale-….csv" and its ".sig" there, verifies them with the key and gives
// the seven-line result, or one "Erreur : " text (input/output failures included).
// A ZIP holding two entries extracted under the same name (letter case aside) is refused before
// anything is extracted. options.stop is asked between chunks, of the extraction and of the check.
// The folder and everything extracted into it are removed before returning, on every way out,
// and by the interruption handler if the process is ended first; dossierTemp, when given,
// receives the folder's reference (null when none could be made).
[[nodiscard]] VerificationReport verifyZipArchive(const platform::FileRef &zip, const QString &key,
                                                  platform::FileRef *dossierTemp = nullptr, const CheckOptions &options = {});

// "Erreur : le ZIP contient plusieurs entrées nommées <name>."
[[nodiscard]] QString zipDuplicateText(const QString &name);

// The file name an entry is extracted under: the last component of its stored name (both
// "/" and "\" separate), or empty when that component is empty, "." or "..".
[[nodiscard]] QString extractedName(const QString &storedName);

} // namespace tolvan::verify
