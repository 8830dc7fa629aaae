#include "verify/Diagnosis.h"

#include "verify/Verdict.h"

#include <QJsonValue>

namespace tolvan::verify {

QString fingerprint(const QByteArray &sha256)
{
    return QStringLiteral("SHA256:") + QString::fromLatin1(sha256.toBase64(QByteArray::OmitTrailingEquals));
}

QString fingerprintHex(const QByteArray &sha256) { return QString::fromLatin1(sha256.toHex()); }

QString weakKeyWarning(const KeyFacts &key)
{
    if (!key.rsa || key.bits >= kWeakKeyBits)
        return {};
    return QStringLiteral("clé RSA de %1 bits : trop faible, une signature peut être forgée").arg(key.bits);
}

QStringList keyLines(const KeyFacts &key)
{
    if (!key.parsed) {
        QString line = QStringLiteral("Clé : aucune clé publique PEM lisible");
        if (!key.pemLabel.isEmpty() && key.pemLabel != QLatin1String("PUBLIC KEY"))
            line += QStringLiteral(" (bloc « %1 » au lieu de « PUBLIC KEY »)").arg(key.pemLabel);
        return {line};
    }
    QStringList lines{QStringLiteral("Clé : %1 de %2 bits").arg(key.type).arg(key.bits)};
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
    switch (cause) {
    case Cause::None:
        break;
    case Cause::KeyUnreadable:
        return QStringLiteral("key-unreadable");
    case Cause::SignatureNotBase64Url:
        return QStringLiteral("signature-not-base64url");
    case Cause::SignatureLength:
        return QStringLiteral("signature-length");
    case Cause::Mismatch:
        return QStringLiteral("signature-mismatch");
    }
    return {};
}

QString causeText(const Diagnosis &d)
{
    switch (d.cause) {
    case Cause::None:
        break;
    case Cause::KeyUnreadable:
        return QStringLiteral("la clé ne peut pas être lue comme une clé publique RSA");
    case Cause::SignatureNotBase64Url:
        return QStringLiteral("le texte de la signature n'est pas du Base64URL");
    case Cause::SignatureLength:
        return QStringLiteral("la signature a %1 octets alors que la clé en demande %2")
            .arg(d.signatureBytes)
            .arg(d.key.signatureBytes);
    case Cause::Mismatch:
        return QStringLiteral("la signature ne correspond pas : l'archive a été modifiée ou signée avec une autre clé");
    }
    return {};
}

namespace {
QString byteShown(char byte)
{
    const auto u = static_cast<unsigned char>(byte);
    if (u > 0x20 && u < 0x7F)
        return QStringLiteral("« %1 »").arg(QLatin1Char(byte));
    return QStringLiteral("octet 0x%1").arg(u, 2, 16, QLatin1Char('0'));
}
} // namespace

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
        if (!d.archiveSha256.isEmpty())
            lines << QStringLiteral("  SHA-256 des octets vérifiés : ") + fingerprintHex(d.archiveSha256);
    }
    if (d.signatureRead) {
        QString signature = QStringLiteral("  Signature : texte de %1 caractères, ").arg(d.signatureTextLength);
        signature += d.signatureBytes >= 0 ? QStringLiteral("%1 octets une fois décodée").arg(d.signatureBytes)
                                           : QStringLiteral("illisible en Base64URL");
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
        lines << QStringLiteral("  Cause : ") + causeText(d) + QLatin1Char('.');
        break;
    case Outcome::Error:
    case Outcome::Interrupted:
        lines << QStringLiteral("  Aucune vérification : voir l'erreur ci-dessus.");
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

QJsonObject keyJson(const KeyFacts &key)
{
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
    const auto orNull = [](bool known, const QJsonValue &value) { return known ? value : QJsonValue(); };
    return {
        {QStringLiteral("archiveBytes"), orNull(d.archiveRead, d.archiveSize)},
        {QStringLiteral("byteOrderMarkRemoved"), orNull(d.archiveRead, d.archiveMarkRemoved)},
        {QStringLiteral("archiveSha256"), orNull(!d.archiveSha256.isEmpty(), fingerprintHex(d.archiveSha256))},
        {QStringLiteral("signatureTextLength"), orNull(d.signatureRead, d.signatureTextLength)},
        {QStringLiteral("signatureBytes"), orNull(d.signatureBytes >= 0, d.signatureBytes)},
        {QStringLiteral("keySignatureBytes"), orNull(d.key.rsa, d.key.signatureBytes)},
        {QStringLiteral("firstNonBase64UrlPosition"), orNull(d.firstNonBase64Url > 0, d.firstNonBase64Url)},
    };
}

} // namespace tolvan::verify
