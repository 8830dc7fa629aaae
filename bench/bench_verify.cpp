// Cost of verifying one archive/signature pair, next to the bare OpenSSL work it cannot avoid
// (one SHA-256 pass over the bytes and one RSA-2048 public-key operation).
#include "platform/FileRef.h"
#include "support/TestKeys.h"
#include "verify/ArchiveVerifier.h"
#include "verify/FolderArchives.h"
#include "verify/PssMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
using tolvan::platform::FileRef;

// Sizes in 64 bits, the type of benchmark arguments.
constexpr std::int64_t kKiB = 1024;

// A CSV-like archive of about `size` bytes with its signature, written once per size.
struct Pair {
    QByteArray data;
    QByteArray signature;
    FileRef csv;
    FileRef sig;
};

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write benchmark file");
}

const Pair &pair(qsizetype size)
{
    static std::map<qsizetype, Pair> pairs;
    auto it = pairs.find(size);
    if (it != pairs.end())
        return it->second;
    QByteArray data = "date;ticket;article;quantite;montant\r\n";
    for (int i = 0; data.size() < size; ++i)
        data += QByteArray("2024-01-05;") + QByteArray::number(i) + ";ART" + QByteArray::number(i * 7919 % 10007) + ";"
                + QByteArray::number(i % 5 + 1) + ";" + QByteArray::number((i * 37) % 1000) + ".50\r\n";
    data.truncate(size);
    const QByteArray signature = tolvan::test::signPss(data, tolvan::test::testKey().privatePem);
    const QString base = folder().filePath(QStringLiteral("archive-fiscale-%1").arg(size));
    writeFile(base + QStringLiteral(".csv"), data);
    writeFile(base + QStringLiteral(".sig"), tolvan::test::base64Url(signature));
    return pairs[size] = Pair{data, signature, FileRef(base + QStringLiteral(".csv")), FileRef(base + QStringLiteral(".sig"))};
}

void BM_VerifierSignatureFichier(benchmark::State &state)
{
    const Pair &p = pair(state.range(0));
    const QString key = QString::fromLatin1(tolvan::test::testKey().publicPem);
    for (auto _ : state) {
        const bool valid = tolvan::verify::VerifierSignatureFichier(p.csv, p.sig, key);
        if (!valid)
            state.SkipWithError("pair did not verify");
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VerifierSignatureFichier)->Arg(20 * kKiB)->Arg(500 * kKiB)->Unit(benchmark::kMicrosecond);

// A whole file in memory, as a reader without streaming takes it.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The verifier's two halves: reading both files, and verifying the bytes in memory.
void BM_ReadPair(benchmark::State &state)
{
    const Pair &p = pair(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readWhole(p.csv.nativePath()));
        benchmark::DoNotOptimize(readWhole(p.sig.nativePath()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadPair)->Arg(20 * kKiB)->Arg(500 * kKiB)->Unit(benchmark::kMicrosecond);

void BM_verifyRsaPss(benchmark::State &state)
{
    const Pair &p = pair(state.range(0));
    const QByteArray key = tolvan::test::testKey().publicPem;
    for (auto _ : state) {
        const bool valid = tolvan::verify::verifyRsaPss(p.data, p.signature, key);
        if (!valid)
            state.SkipWithError("pair did not verify");
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_verifyRsaPss)->Arg(20 * kKiB)->Arg(500 * kKiB)->Unit(benchmark::kMicrosecond);

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
PkeyPtr publicKey()
{
    const QByteArray pem = tolvan::test::testKey().publicPem;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    return PkeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
}

// The floor: in-memory bytes, key parsed once, SHA-256 + RSA-PSS verification straight through EVP.
void BM_OpenSslPssVerify(benchmark::State &state)
{
    const Pair &p = pair(state.range(0));
    const PkeyPtr key = publicKey();
    for (auto _ : state) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        EVP_PKEY_CTX *pctx = nullptr;
        EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get());
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256());
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO);
        const int rc = EVP_DigestVerify(
            ctx.get(), reinterpret_cast<const unsigned char *>(p.signature.constData()), static_cast<size_t>(p.signature.size()),
            reinterpret_cast<const unsigned char *>(p.data.constData()), static_cast<size_t>(p.data.size()));
        if (rc != 1)
            state.SkipWithError("baseline did not verify");
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenSslPssVerify)->Arg(20 * kKiB)->Arg(500 * kKiB)->Unit(benchmark::kMicrosecond);

// The two parts of the floor on their own, to set against `openssl speed`.
void BM_Sha256(benchmark::State &state)
{
    const Pair &p = pair(state.range(0));
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        unsigned int len = 0;
        EVP_Digest(p.data.constData(), static_cast<size_t>(p.data.size()), digest, &len, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(20 * kKiB)->Arg(500 * kKiB)->Unit(benchmark::kMicrosecond);

void BM_Rsa2048PublicOperation(benchmark::State &state)
{
    // PKCS #1 v1.5 check of a digest, as `openssl speed rsa2048` times it.
    const PkeyPtr key = publicKey();
    const QByteArray pem = tolvan::test::testKey().privatePem;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    const PkeyPtr priv(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    unsigned char digest[32] = {1, 2, 3};
    unsigned char sig[256];
    size_t sigLen = sizeof sig;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> sctx(EVP_PKEY_CTX_new(priv.get(), nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY_sign_init(sctx.get());
    EVP_PKEY_sign(sctx.get(), sig, &sigLen, digest, sizeof digest);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> vctx(EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY_verify_init(vctx.get());
    for (auto _ : state) {
        const int rc = EVP_PKEY_verify(vctx.get(), sig, sigLen, digest, sizeof digest);
        if (rc != 1)
            state.SkipWithError("public operation failed");
        benchmark::DoNotOptimize(rc);
    }
}
BENCHMARK(BM_Rsa2048PublicOperation)->Unit(benchmark::kMicrosecond);

// A year of 500 KB pairs (366 files of each kind, so that the page cache, not the processor's,
// holds them), checked the way the program does now and the way it did: both files read whole
// into memory, then the signature checked over the bytes.
struct Year {
    std::vector<QString> csv;
    std::vector<QString> sig;
};

const Year &year500K()
{
    static const Year year = [] {
        Year y;
        const Pair &p = pair(500 * kKiB);
        const QByteArray sigText = tolvan::test::base64Url(p.signature);
        for (int day = 0; day < 366; ++day) {
            const QString base = folder().filePath(QStringLiteral("year/archive-fiscale-%1").arg(day, 3, 10, QLatin1Char('0')));
            QDir().mkpath(folder().filePath(QStringLiteral("year")));
            writeFile(base + QStringLiteral(".csv"), p.data);
            writeFile(base + QStringLiteral(".sig"), sigText);
            y.csv.push_back(base + QStringLiteral(".csv"));
            y.sig.push_back(base + QStringLiteral(".sig"));
        }
        return y;
    }();
    return year;
}

void BM_Year500K_Streaming(benchmark::State &state)
{
    const Year &y = year500K();
    const QByteArray key = tolvan::test::testKey().publicPem;
    for (auto _ : state) {
        for (std::size_t i = 0; i < y.csv.size(); ++i) {
            const auto check = tolvan::verify::checkPair(y.csv[i], y.sig[i], key);
            if (check.outcome != tolvan::verify::Outcome::Valid)
                state.SkipWithError("pair did not verify");
        }
    }
    state.SetBytesProcessed(state.iterations() * 366 * 500 * kKiB);
}
BENCHMARK(BM_Year500K_Streaming)->Unit(benchmark::kMillisecond);

void BM_Year500K_WholeFiles(benchmark::State &state)
{
    const Year &y = year500K();
    const QByteArray key = tolvan::test::testKey().publicPem;
    for (auto _ : state) {
        for (std::size_t i = 0; i < y.csv.size(); ++i) {
            QByteArray data = readWhole(y.csv[i]);
            tolvan::verify::stripByteOrderMark(data);
            QByteArray sigText = readWhole(y.sig[i]);
            tolvan::verify::stripByteOrderMark(sigText);
            const auto sigBytes = tolvan::verify::decodeBase64Url(std::move(sigText));
            if (!sigBytes || !tolvan::verify::verifyRsaPss(data, *sigBytes, key))
                state.SkipWithError("pair did not verify");
        }
    }
    state.SetBytesProcessed(state.iterations() * 366 * 500 * kKiB);
}
BENCHMARK(BM_Year500K_WholeFiles)->Unit(benchmark::kMillisecond);

// A 1 GB archive (not sparse: real pages, from the page cache once read), checked in chunks.
// Its peak memory is measured on tolvanctl by bench/verify_stream.sh.
void BM_Archive1G_Streaming(benchmark::State &state)
{
    static const QString csv = [] {
        QString path = folder().filePath(QStringLiteral("archive-fiscale-1g.csv"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write benchmark file");
        const QByteArray &block = pair(500 * kKiB).data;
        for (qint64 written = 0; written < kKiB * 1024 * 1024; written += block.size())
            f.write(block);
        return path;
    }();
    const QString sig = pair(500 * kKiB).sig.nativePath(); // another archive's: the whole file is read all the same
    const QByteArray key = tolvan::test::testKey().publicPem;
    for (auto _ : state) {
        const auto check = tolvan::verify::checkPair(csv, sig, key);
        benchmark::DoNotOptimize(check.outcome);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(csv).size());
}
BENCHMARK(BM_Archive1G_Streaming)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cause of a signature that is another archive's: a folder of a year of 20 KB archives, each
// its own day, and the signature of the last one in name order given with the first, so that the
// search hashes every archive before it finds the one. Each iteration starts from a fresh folder
// object, as one `tolvanctl verify` does (the files themselves stay in the page cache).
struct Neighbours {
    QString folder;
    QString first;
    QString lastSignature;
};

const Neighbours &neighbours20K()
{
    static const Neighbours n = [] {
        Neighbours made{folder().filePath(QStringLiteral("neighbours")), {}, {}};
        QDir().mkpath(made.folder);
        const QByteArray &base = pair(20 * kKiB).data;
        QByteArray day;
        for (int i = 0; i < 366; ++i) {
            day = QByteArray::number(i).rightJustified(3, '0') + ';' + base.left(base.size() - 4);
            const QString name = QStringLiteral("%1/archive-fiscale-%2.csv").arg(made.folder).arg(i, 3, 10, QLatin1Char('0'));
            writeFile(name, day);
            if (i == 0)
                made.first = name;
        }
        made.lastSignature = made.folder + QStringLiteral("/archive-fiscale-000.sig");
        writeFile(made.lastSignature, tolvan::test::base64Url(tolvan::test::signPss(day, tolvan::test::testKey().privatePem)));
        return made;
    }();
    return n;
}

// The search alone: the public operation on the signature, then one SHA-256 of each archive.
void BM_SignedNeighbour_366x20K(benchmark::State &state)
{
    const Neighbours &n = neighbours20K();
    const PkeyPtr key = publicKey();
    QFile sigFile(n.lastSignature);
    if (!sigFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read benchmark signature");
    const QByteArray signature = *tolvan::verify::decodeBase64Url(sigFile.readAll());
    for (auto _ : state) {
        tolvan::verify::FolderArchives archives(n.folder, tolvan::platform::InputFile::Accept::RegularOnly);
        const auto message = tolvan::verify::recoverPssMessage(key.get(), signature);
        const auto found = message ? archives.signedBy(*message, QStringLiteral("archive-fiscale-000.csv")) : std::nullopt;
        if (!found || *found != QStringLiteral("archive-fiscale-365.csv"))
            state.SkipWithError("the archive signed was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * 365 * 20 * kKiB);
}
BENCHMARK(BM_SignedNeighbour_366x20K)->Unit(benchmark::kMillisecond);

// The whole check as `tolvanctl verify` makes it: the pair fails, and its cause is looked for.
void BM_CauseOfANeighboursSignature_366x20K(benchmark::State &state)
{
    const Neighbours &n = neighbours20K();
    const QByteArray key = tolvan::test::testKey().publicPem;
    for (auto _ : state) {
        tolvan::verify::FolderArchives archives(n.folder, tolvan::platform::InputFile::Accept::RegularOnly);
        tolvan::verify::CheckOptions options;
        options.folderArchives = &archives;
        const auto check = tolvan::verify::checkPair(n.first, n.lastSignature, key, options);
        if (check.diagnosis.cause != tolvan::verify::Cause::AnotherArchive)
            state.SkipWithError("the cause is not the other archive's signature");
        benchmark::DoNotOptimize(check.outcome);
    }
}
BENCHMARK(BM_CauseOfANeighboursSignature_366x20K)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
