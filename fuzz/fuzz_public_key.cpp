// Public key text as pasted in the key area.
#include "verify/ArchiveVerifier.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString key = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QByteArray sig(256, '\x5a');
    (void)tolvan::verify::verifyRsaPss(QByteArrayLiteral("date;ticket\r\n"), sig, tolvan::verify::normaliseKey(key).toUtf8());
    return 0;
}
