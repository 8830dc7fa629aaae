#include "verify/ArchiveVerifier.h"

#include "BuildConfig.h"
#include "platform/IoError.h"
#include "platform/PerThread.h"
#include "verify/FolderArchives.h"
#include "verify/PssMessage.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QFileInfo>

#include <cstring>
#include <functional>
#include <memory>

namespace tolvan::verify {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
struct MdDeleter {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

const QByteArray kMark("\xEF\xBB\xBF");

// Size of one read of the archive: large enough that system calls cost little next to hashing,
// small enough to stay in the processor's cache between the read and the hash.
constexpr qsizetype kChunk = qsizetype(256) * 1024;

// Fetched once: the implicit fetch behind EVP_sha256() costs a lookup on every use.
const EVP_MD *sha256()
{
    static const std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    return md.get();
}

// The label of the first PEM block ("CERTIFICATE", "PRIVATE KEY", …), to say what was given instead.
QString pemLabel(const QByteArray &pem)
{
    static const QByteArray begin("-----BEGIN ");
    const qsizetype at = pem.indexOf(begin);
    if (at < 0)
        return {};
    const qsizetype end = pem.indexOf("-----", at + begin.size());
    if (end < 0 || end - at - begin.size() > 64)
        return {};
    return QString::fromLatin1(pem.mid(at + begin.size(), end - at - begin.size()));
}

struct ParsedKey {
    PkeyPtr key; // null when the text is no public key
    KeyFacts facts;
};

ParsedKey parseKey(const QByteArray &pem)
{
    ParsedKey parsed;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    if (bio)
        parsed.key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    KeyFacts &f = parsed.facts;
    if (!parsed.key) {
        f.pemLabel = pemLabel(pem);
        return parsed;
    }
    EVP_PKEY *key = parsed.key.get();
    f.parsed = true;
    const int type = EVP_PKEY_get_base_id(key);
    f.rsa = type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS;
    f.type = QString::fromLatin1(EVP_PKEY_get0_type_name(key));
    f.bits = EVP_PKEY_get_bits(key);
    f.signatureBytes = EVP_PKEY_get_size(key);
    unsigned char *der = nullptr;
    const int derLength = i2d_PUBKEY(key, &der);
    if (derLength > 0) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (EVP_Digest(der, static_cast<size_t>(derLength), digest, &digestLength, sha256(), nullptr) == 1)
            f.sha256 = QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(digestLength));
    }
    OPENSSL_free(der);
    return parsed;
}

bool setPss(EVP_PKEY_CTX *ctx)
{
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, sha256()) == 1
           && EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_AUTO) == 1;
}

// A verification context set up for RSASSA-PSS / SHA-256 / MGF1-SHA-256 with the salt length
// taken from the signature; it can verify any number of digests.
PkeyCtxPtr pssContext(EVP_PKEY *key)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || !sha256() || EVP_PKEY_verify_init(ctx.get()) != 1 || !setPss(ctx.get())
        || EVP_PKEY_CTX_set_signature_md(ctx.get(), sha256()) != 1)
        return {};
    return ctx;
}

// The last key used on this thread, parsed once: an audit checks hundreds of days with one key.
struct KeyState {
    QByteArray pem;
    ParsedKey parsed;
    PkeyCtxPtr pss; // verifies the SHA-256 of the bytes checked
    bool loaded = false;
};

KeyState &keyState(const QByteArray &pem)
{
    static platform::PerThread<KeyState> storage([] { return new KeyState; });
    KeyState &state = storage.get();
    if (!state.loaded || pem != state.pem) {
        state.pss.reset();
        state.parsed = parseKey(pem);
        if (state.parsed.key && state.parsed.facts.rsa)
            state.pss = pssContext(state.parsed.key.get());
        state.pem = pem;
        state.loaded = true;
    }
    return state;
}

// A SHA-256 context ready for the archive's bytes, or null.
MdCtxPtr digestContext()
{
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256(), nullptr) != 1)
        return {};
    // Used once: the final step need not keep the context reusable (which costs a copy).
    EVP_MD_CTX_set_flags(ctx.get(), EVP_MD_CTX_FLAG_FINALISE);
    return ctx;
}

// Position (1-based) of the first byte that no Base64URL text may hold there: trailing "="
// padding and trailing blanks and line ends are allowed; 0 when there is none.
qint64 firstForeignByte(const QByteArray &text)
{
    qsizetype end = text.size();
    while (end > 0
           && (text.at(end - 1) == '\r' || text.at(end - 1) == '\n' || text.at(end - 1) == ' ' || text.at(end - 1) == '\t'))
        --end;
    qsizetype padding = end;
    while (padding > 0 && end - padding < 2 && text.at(padding - 1) == '=')
        --padding;
    for (qsizetype i = 0; i < padding; ++i) {
        const char c = text.at(i);
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!alphabet)
            return i + 1;
    }
    return 0;
}

// The archive's bytes, read chunk by chunk into a buffer kept per thread.
char *chunkBuffer()
{
    static platform::PerThread<QByteArray> storage([] { return new QByteArray(kChunk, Qt::Uninitialized); });
    return storage.get().data();
}

// The SHA-256 of the bytes checked: the signature is verified over it, and it is the archive's
// digest that the diagnosis shows, from the one reading.
struct Hashers {
    MdCtxPtr digest;
    bool ok = true;
    void feed(const char *bytes, qsizetype n)
    {
        if (EVP_DigestUpdate(digest.get(), bytes, static_cast<size_t>(n)) != 1)
            ok = false;
    }
};

// Reads the archive to its end through the hashers, the byte-order mark rule applied to its
// first three bytes (which a pipe may deliver one at a time). False when stopped.
bool hashArchive(platform::InputFile &archive, Hashers &hashers, Diagnosis &d, const std::function<bool()> &stop)
{
    char *buffer = chunkBuffer();
    char head[3];
    qsizetype headLength = 0;
    bool headDone = false;
    for (;;) {
        if (stop && stop())
            return false;
        qsizetype n = archive.read(buffer, kChunk);
        if (n == 0)
            break;
        d.archiveSize += n;
        const char *p = buffer;
        if (!headDone) {
            const qsizetype take = std::min<qsizetype>(3 - headLength, n);
            std::memcpy(head + headLength, p, static_cast<size_t>(take));
            headLength += take;
            p += take;
            n -= take;
            if (headLength < 3)
                continue;
            headDone = true;
            d.archiveMarkRemoved = std::memcmp(head, kMark.constData(), 3) == 0;
            if (!d.archiveMarkRemoved)
                hashers.feed(head, 3);
        }
        if (n > 0)
            hashers.feed(p, n);
    }
    if (!headDone)
        hashers.feed(head, headLength); // two bytes or fewer are kept as they are
    d.archiveRead = true;
    return true;
}

QByteArray finalDigest(EVP_MD_CTX *ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &digestLength) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(digestLength));
}

// What the key itself says is wrong: a private key or a certificate in place of the public key
// are told apart from any other text, for each has its own remedy.
Cause keyCause(const KeyFacts &key)
{
    if (key.pemLabel.contains(QLatin1String("PRIVATE KEY")))
        return Cause::KeyIsPrivate;
    if (key.pemLabel.endsWith(QLatin1String("CERTIFICATE")))
        return Cause::KeyIsCertificate;
    return Cause::KeyUnreadable;
}

// The cause found from the key and the signature's text alone, before the archive is read.
Cause causeBeforeArchive(const KeyState &key, const Diagnosis &d)
{
    if (!key.pss)
        return keyCause(d.key);
    if (d.signatureBytes == 0)
        return Cause::SignatureEmpty;
    if (d.signatureBytes < 0)
        return Cause::SignatureNotBase64Url;
    if (d.signatureBytes < d.key.signatureBytes)
        return Cause::SignatureTruncated;
    if (d.signatureBytes > d.key.signatureBytes)
        return Cause::SignatureLength;
    return Cause::None;
}

// Why a signature of the right length does not verify: the public operation tells a signature
// of this key (over other bytes) from one of another key; a signature of this key is then looked
// for among the archives of the same folder. False when stopped during that search.
bool findMismatchCause(const KeyState &key, const QByteArray &signature, const QString &archiveName, const CheckOptions &options,
                       Diagnosis &d)
{
    const std::optional<PssMessage> message = recoverPssMessage(key.parsed.key.get(), signature);
    if (!message) {
        d.cause = Cause::OtherKey;
        return true;
    }
    d.cause = Cause::ArchiveModified;
    if (!options.folderArchives)
        return true;
    const std::optional<QString> signedArchive = options.folderArchives->signedBy(*message, archiveName, options.stop);
    if (!signedArchive)
        return false;
    if (!signedArchive->isEmpty()) {
        d.cause = Cause::AnotherArchive;
        d.signedArchive = *signedArchive;
    }
    return true;
}

// A pair whose file could not be opened: the failure, and what the key is.
PairCheck openFailure(const platform::IoError &error, const QByteArray &pemKey)
{
    PairCheck result;
    result.diagnosis.key = keyFacts(pemKey);
    result.error = error.message();
    return result;
}

} // namespace

void stripByteOrderMark(QByteArray &data)
{
    if (data.size() > 2 && data.startsWith(kMark))
        data.remove(0, 3);
}

std::optional<QByteArray> decodeBase64Url(QByteArray text)
{
    while (!text.isEmpty() && (text.endsWith('\r') || text.endsWith('\n') || text.endsWith(' ') || text.endsWith('\t')))
        text.chop(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(std::move(text),
                                                 QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

QString normaliseKey(const QString &key)
{
    QString k = key.trimmed();
    k.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    k.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return k;
}

bool verifyRsaPss(const QByteArray &data, const QByteArray &signature, const QByteArray &pemKey)
{
    EVP_PKEY_CTX *ctx = keyState(pemKey).pss.get();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool valid
        = ctx && !signature.isEmpty()
          && EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &digestLength, sha256(), nullptr) == 1
          && EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                             static_cast<size_t>(signature.size()), digest, digestLength)
                 == 1;
    ERR_clear_error(); // a failed check leaves its reasons queued on this thread
    return valid;
}

KeyFacts keyFacts(const QByteArray &pemKey) { return keyState(pemKey).parsed.facts; }

PairCheck checkOpenPair(platform::InputFile &archive, platform::InputFile &signature, const QByteArray &pemKey,
                        const CheckOptions &options)
{
    PairCheck result;
    Diagnosis &d = result.diagnosis;
    const KeyState &key = keyState(pemKey);
    d.key = key.parsed.facts;
    d.keyFile = options.keyFile;
    try {
        QByteArray sigText = signature.readAll(kSignatureFileLimit, QStringLiteral("trop pour une signature"));
        stripByteOrderMark(sigText);
        d.signatureRead = true;
        d.signatureTextLength = sigText.size();
        d.firstNonBase64Url = firstForeignByte(sigText);
        if (d.firstNonBase64Url > 0)
            d.firstNonBase64UrlByte = sigText.at(d.firstNonBase64Url - 1);
        const auto sigBytes = decodeBase64Url(std::move(sigText));
        if (sigBytes)
            d.signatureBytes = sigBytes->size();
        d.cause = causeBeforeArchive(key, d);

        // The archive is read only when its bytes decide something, or when its digest is asked for.
        Hashers hashers;
        if (d.cause == Cause::None || options.archiveDigest)
            hashers.digest = digestContext();
        if (hashers.digest && !hashArchive(archive, hashers, d, options.stop)) {
            result.outcome = Outcome::Interrupted;
            ERR_clear_error();
            return result;
        }
        if (hashers.digest && hashers.ok)
            d.archiveSha256 = finalDigest(hashers.digest.get());
        if (d.cause == Cause::None) {
            const bool valid = key.pss && !d.archiveSha256.isEmpty()
                               && EVP_PKEY_verify(key.pss.get(), reinterpret_cast<const unsigned char *>(sigBytes->constData()),
                                                  static_cast<size_t>(sigBytes->size()),
                                                  reinterpret_cast<const unsigned char *>(d.archiveSha256.constData()),
                                                  static_cast<size_t>(d.archiveSha256.size()))
                                      == 1;
            if (!valid && !findMismatchCause(key, *sigBytes, QFileInfo(archive.path()).fileName(), options, d)) {
                result.outcome = Outcome::Interrupted;
                ERR_clear_error();
                return result;
            }
        }
        result.outcome = d.cause == Cause::None ? Outcome::Valid : Outcome::Invalid;
    } catch (const platform::IoError &e) {
        result.outcome = Outcome::Error;
        result.error = e.message();
    }
    ERR_clear_error(); // a failed check leaves its reasons queued on this thread
    return result;
}

std::optional<QByteArray> archiveSha256(platform::InputFile &archive, const std::function<bool()> &stop)
{
    Hashers hashers;
    hashers.digest = digestContext();
    if (!hashers.digest)
        return QByteArray();
    Diagnosis unused;
    if (!hashArchive(archive, hashers, unused, stop))
        return std::nullopt;
    return hashers.ok ? finalDigest(hashers.digest.get()) : QByteArray();
}

PairCheck checkPair(const QString &archivePath, const QString &signaturePath, const QByteArray &pemKey,
                    const CheckOptions &options)
{
    try {
        platform::InputFile archive = platform::InputFile::open(archivePath, options.accept);
        platform::InputFile signature = platform::InputFile::open(signaturePath, options.accept);
        return checkOpenPair(archive, signature, pemKey, options);
    } catch (const platform::IoError &e) {
        return openFailure(e, pemKey);
    }
}

PairCheck checkOpenedPair(platform::OpenAttempt &archive, platform::OpenAttempt &signature, const QByteArray &pemKey,
                          const CheckOptions &options)
{
    for (const platform::OpenAttempt *attempt : {&archive, &signature})
        if (attempt->error)
            return openFailure(*attempt->error, pemKey);
    return checkOpenPair(*archive.file, *signature.file, pemKey, options);
}

bool VerifierSignatureFichier(const platform::FileRef &archive, const platform::FileRef &signature, const QString &publicKey)
{
    const PairCheck check = checkPair(archive.nativePath(), signature.nativePath(), normaliseKey(publicKey).toUtf8());
    if (check.outcome == Outcome::Error)
        throw platform::IoError(check.error);
    return check.outcome == Outcome::Valid;
}

QString defaultPublicKey() { return QString::fromLatin1(build::kArchivePublicKey); }

} // namespace tolvan::verify
