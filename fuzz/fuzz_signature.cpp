// Signature file text: byte-order mark, Base64URL decoding, then the RSA-PSS check.
#include "verify/ArchiveVerifier.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    tolvan::verify::stripByteOrderMark(text);
    if (const auto sig = tolvan::verify::decodeBase64Url(text))
        (void)tolvan::verify::verifyRsaPss(QByteArrayLiteral("date;ticket\r\n"), *sig,
                                           tolvan::verify::defaultPublicKey().toUtf8());
    return 0;
}
