/*
 * Turns what a check learnt about a key, an archive and a signature into French text and JSON. The
 * functions work from the KeyFacts or Diagnosis passed in and keep nothing between calls, so the
 * check must have filled those in first. explainText builds the long report from keyLines and
 * causeWords, while keyJson and diagnosisJson give much the same facts to programs. Facts that may
 * be unknown are tested first, through flags or marker values such as -1 and 0.
 */
#include "verify/Diagnosis.h"

#include "app/NameEscape.h"
#include "verify/Verdict.h"

#include <QJsonValue>
#include <algorithm>

namespace tolvan::verify {

QString fingerprint(const QByteArray &sha256)
{
    // A 32-byte digest makes 44 Base64 characters ending in one "=", so 43 follow the prefix. An
    // empty digest would give the bare prefix, which is why keyLines and keyJson test for a parsed
    // key first.
    return QStringLiteral("SHA256:") + QString::fromLatin1(sha256.toBase64(QByteArray::OmitTrailingEquals));
}

QString fingerprintHex(const QByteArray &sha256) { return QString::fromLatin1(sha256.toHex()); }

QString weakKeyWarning(const KeyFacts &key)
{
    // The limit itself passes: 2048 bits gives no warning, 2047 does. A key that is not RSA also
    // gives an empty string, so empty does not mean that the key can verify an archive.
    if (!key.rsa || key.bits >= kWeakKeyBits)
        return {};
    return QStringLiteral("clé RSA de %1 bits : trop faible, une signature peut être forgée").arg(key.bits);
}

QStringList keyLines(const KeyFacts &key)
{
    if (!key.parsed) {
        // An unparsed key has no type, size or digest to print, so this line is the whole answer.
        // The label is added only when it tells something: a "CERTIFICATE" block is named, while
        // "PUBLIC KEY" or no label adds nothing.
        QString line = QStringLiteral("Clé : aucune clé publique PEM lisible");
        if (!key.pemLabel.isEmpty() && key.pemLabel != QLatin1String("PUBLIC KEY"))
            line += QStringLiteral(" (bloc « %1 » au lieu de « PUBLIC KEY »)").arg(key.pemLabel);
        return {line};
    }
    QStringList lines{QStringLiteral("Clé : %1 de %2 bits").arg(key.type).arg(key.bits)};
    // The fingerprints still follow for such a key, so the user can tell which one was given. This
    // warning and the weak-key one exclude each other, since weakKeyWarning is empty for a key
    // that is not RSA.
    if (!key.rsa)
        lines << QStringLiteral("Attention : ce n'est pas une clé RSA, elle ne peut vérifier aucune archive");
    if (const QString weak = weakKeyWarning(key); !weak.isEmpty())
        lines << QStringLiteral("Attention : ") + weak;
    lines << QStringLiteral("Empreinte SHA-256 : ") + fingerprint(key.sha256)
          << QStringLiteral("Empreinte SHA-256 (hex) : ") + fingerprintHex(key.sha256);
    return lines;
}

QString causeCode(Cause cause)
{
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a new cause that has no code. None leaves the switch and reaches the empty string at the
    // end.
    switch (cause) {
    case Cause::None:
        break;
    case Cause::KeyUnreadable:
        return QStringLiteral("key-unreadable");
    case Cause::KeyIsPrivate:
        return QStringLiteral("key-private");
    case Cause::KeyIsCertificate:
        return QStringLiteral("key-certificate");
    case Cause::SignatureEmpty:
        return QStringLiteral("signature-empty");
    case Cause::SignatureNotBase64Url:
        return QStringLiteral("signature-not-base64url");
    case Cause::SignatureTruncated:
        return QStringLiteral("signature-truncated");
    case Cause::SignatureLength:
        return QStringLiteral("signature-length");
    case Cause::OtherKey:
        return QStringLiteral("signature-other-key");
    case Cause::ArchiveModified:
        return QStringLiteral("archive-modified");
    case Cause::AnotherArchive:
        return QStringLiteral("signature-of-another-archive");
    }
    return {};
}

namespace {

QString byteShown(char byte)
{
    // A plain char may be signed, so without the cast a byte such as 0xE9 could turn negative and
    // print as a long hex number. Visible ASCII is shown as itself; blanks, control bytes and
    // anything from 0x7F up are shown in hex, a tab as "octet 0x09".
    const auto u = static_cast<unsigned char>(byte);
    if (u > 0x20 && u < 0x7F)
        return QStringLiteral("« %1 »").arg(QLatin1Char(byte));
    return QStringLiteral("octet 0x%1").arg(u, 2, 16, QLatin1Char('0'));
}

// A file name as a word of a command line to copy: escaped like any name printed, and between
// double quotes when it holds anything a shell would split or expand.
QString commandWord(const QString &path)
{
    // A built-in or pasted key has no file name, so a placeholder keeps the command readable.
    // Escaping comes before the quoting test, which therefore sees the characters that will be
    // printed.
    QString shown = escapedPath(path.isEmpty() ? QStringLiteral("FICHIER_CLE") : path);
    const QString plain = QStringLiteral("._-/\\:+,@=");
    // Letters are those of Unicode, so "clé.pem" stays bare, while the blank in "ma clé.pem"
    // brings the quotes.
    const bool quoted
        = std::any_of(shown.cbegin(), shown.cend(), [&](QChar c) { return !c.isLetterOrNumber() && !plain.contains(c); });
    if (!quoted)
        return shown;
    // A double quote inside the name gets a backslash, otherwise it would close the word early.
    return QLatin1Char('"') + shown.replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
}

const QString kCompareFingerprints = QStringLiteral("comparez l'empreinte de la clé avec celle qu'annonce l'éditeur");

} // namespace

// Each cause relies on the fields that belong to it, such as both lengths for a truncated
// signature or signedArchive for another archive. Whoever sets the cause must set those fields
// too.
CauseWords causeWords(const Diagnosis &d)
{
    switch (d.cause) {
    case Cause::None:
        break;
    case Cause::KeyUnreadable:
        return {QStringLiteral("clé publique RSA illisible"),
                QStringLiteral("la clé ne peut pas être lue comme une clé publique RSA : donnez la clé publique RSA de "
                               "l'éditeur, au format PEM (bloc « PUBLIC KEY »)")};
    case Cause::KeyIsPrivate:
        return {QStringLiteral("clé privée au lieu de la clé publique"),
                QStringLiteral("c'est une clé privée : donnez sa moitié publique (openssl pkey -in %1 -pubout)")
                    .arg(commandWord(d.keyFile))};
    case Cause::KeyIsCertificate:
        return {QStringLiteral("certificat au lieu de la clé publique"),
                QStringLiteral("c'est un certificat : extrayez sa clé publique (openssl x509 -pubkey -noout -in %1)")
                    .arg(commandWord(d.keyFile))};
    case Cause::SignatureEmpty:
        return {QStringLiteral("signature vide"),
                QStringLiteral("le fichier de signature est vide : reprenez-le à sa source (sauvegarde, ZIP du jour)")};
    case Cause::SignatureNotBase64Url: {
        // Positions count from 1, which leaves 0 to say that no foreign byte was found and that
        // the length or the final "=" is at fault.
        const QString where
            = d.firstNonBase64Url > 0
                  ? QStringLiteral("position %1 (%2)").arg(d.firstNonBase64Url).arg(byteShown(d.firstNonBase64UrlByte))
                  : QStringLiteral("longueur ou « = » final incorrects");
        return {QStringLiteral("signature hors Base64URL, ") + where,
                QStringLiteral("le texte de la signature n'est pas du Base64URL, %1 : reprenez le fichier .sig à sa source, "
                               "sans l'ouvrir dans un éditeur")
                    .arg(where)};
    }
    case Cause::SignatureTruncated:
        // With 200 bytes decoded and 256 needed, this reads "signature tronquée, 200 octets sur
        // 256". The longer case is kept apart because the advice differs: fetch the file again
        // here, compare the key's fingerprint there.
        return {QStringLiteral("signature tronquée, %1 octets sur %2").arg(d.signatureBytes).arg(d.key.signatureBytes),
                QStringLiteral("la signature est tronquée (%1 octets alors que la clé en demande %2) : reprenez le fichier "
                               ".sig complet à sa source")
                    .arg(d.signatureBytes)
                    .arg(d.key.signatureBytes)};
    case Cause::SignatureLength:
        return {QStringLiteral("signature de %1 octets, la clé en demande %2").arg(d.signatureBytes).arg(d.key.signatureBytes),
                QStringLiteral("la signature a %1 octets alors que la clé en demande %2, elle a été faite avec une autre clé : ")
                        .arg(d.signatureBytes)
                        .arg(d.key.signatureBytes)
                    + kCompareFingerprints};
    case Cause::OtherKey:
        return {QStringLiteral("signature faite avec une autre clé"),
                QStringLiteral("la signature n'a pas été faite avec cette clé : ") + kCompareFingerprints};
    case Cause::ArchiveModified:
        return {QStringLiteral("archive modifiée après sa signature"),
                QStringLiteral("l'archive a été modifiée après sa signature : reprenez l'archive d'origine à sa source "
                               "(sauvegarde, ZIP du jour) et vérifiez-la")};
    case Cause::AnotherArchive: {
        const QString name = escapedName(d.signedArchive);
        return {QStringLiteral("signature de ") + name,
                QStringLiteral("cette signature est celle de %1 : reprenez à sa source le fichier .sig de l'archive vérifiée")
                    .arg(name)};
    }
    }
    return {};
}

QString explainText(const Diagnosis &d, Outcome outcome)
{
    QStringList lines{QStringLiteral("Diagnostic :")};
    for (const QString &line : keyLines(d.key))
        lines << QStringLiteral("  ") + line;
    if (d.archiveRead) {
        QString archive = QStringLiteral("  Archive : %1 octets, ").arg(d.archiveSize);
        archive += d.archiveMarkRemoved ? QStringLiteral("marque d'ordre des octets (BOM) retirée")
                                        : QStringLiteral("sans marque d'ordre des octets (BOM)");
        lines << archive;
        // The size counts a byte-order mark but the digest does not: with a 3-byte mark, 1003
        // bytes are shown and 1000 are hashed, so a plain SHA-256 of the whole file differs from
        // this one.
        if (!d.archiveSha256.isEmpty())
            lines << QStringLiteral("  SHA-256 des octets vérifiés : ") + fingerprintHex(d.archiveSha256);
    }
    // The empty file is tested first, since zero decoded bytes would otherwise have it described
    // as blanks only.
    if (d.signatureRead && d.signatureTextLength == 0) {
        lines << QStringLiteral("  Signature : fichier vide");
    } else if (d.signatureRead) {
        QString signature = QStringLiteral("  Signature : texte de %1 caractères, ").arg(d.signatureTextLength);
        if (d.signatureBytes == 0)
            signature += QStringLiteral("blancs et fins de ligne seulement");
        else if (d.signatureBytes > 0)
            signature += QStringLiteral("%1 octets une fois décodée").arg(d.signatureBytes);
        else
            signature += QStringLiteral("illisible en Base64URL");
        if (d.key.rsa)
            signature += QStringLiteral(", la clé en demande %1").arg(d.key.signatureBytes);
        lines << signature;
        if (d.firstNonBase64Url > 0)
            lines << QStringLiteral("  Premier caractère hors Base64URL : position %1 (%2)")
                         .arg(d.firstNonBase64Url)
                         .arg(byteShown(d.firstNonBase64UrlByte));
    }
    switch (outcome) {
    case Outcome::Valid:
        lines << QStringLiteral("  Résultat : la signature est valide.");
        break;
    case Outcome::Invalid:
        // Invalid must come with a cause other than None, whose words are empty. The full text
        // carries no final stop, so one is added here.
        lines << QStringLiteral("  Cause : ") + causeWords(d).full + QLatin1Char('.');
        break;
    case Outcome::Error:
    case Outcome::Interrupted:
        // The text points upwards, so the caller has to print the error before this report.
        lines << QStringLiteral("  Aucune vérification : voir l'erreur ci-dessus.");
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

QJsonObject keyJson(const KeyFacts &key)
{
    // Both branches give the same four members, so a reader finds the same names whatever the key,
    // and null is not mistaken for a size of 0.
    if (!key.parsed)
        return {{QStringLiteral("type"), QJsonValue()},
                {QStringLiteral("bits"), QJsonValue()},
                {QStringLiteral("sha256"), QJsonValue()},
                {QStringLiteral("sha256Hex"), QJsonValue()}};
    return {{QStringLiteral("type"), key.type},
            {QStringLiteral("bits"), key.bits},
            {QStringLiteral("sha256"), fingerprint(key.sha256)},
            {QStringLiteral("sha256Hex"), fingerprintHex(key.sha256)}};
}

QJsonObject diagnosisJson(const Diagnosis &d)
{
    // The value is worked out even when it is not known, so it must be harmless to compute; the
    // hex of an empty digest is just empty. Null stays distinct from a real zero: signatureBytes
    // of 0 is written as 0, and -1 becomes null.
    const auto orNull = [](bool known, const QJsonValue &value) { return known ? value : QJsonValue(); };
    return {
        {QStringLiteral("archiveBytes"), orNull(d.archiveRead, d.archiveSize)},
        {QStringLiteral("byteOrderMarkRemoved"), orNull(d.archiveRead, d.archiveMarkRemoved)},
        {QStringLiteral("archiveSha256"), orNull(!d.archiveSha256.isEmpty(), fingerprintHex(d.archiveSha256))},
        {QStringLiteral("signatureTextLength"), orNull(d.signatureRead, d.signatureTextLength)},
        {QStringLiteral("signatureBytes"), orNull(d.signatureBytes >= 0, d.signatureBytes)},
        {QStringLiteral("keySignatureBytes"), orNull(d.key.rsa, d.key.signatureBytes)},
        {QStringLiteral("firstNonBase64UrlPosition"), orNull(d.firstNonBase64Url > 0, d.firstNonBase64Url)},
        {QStringLiteral("signedArchive"), orNull(!d.signedArchive.isEmpty(), jsonName(d.signedArchive))},
    };
}

} // namespace tolvan::verify
