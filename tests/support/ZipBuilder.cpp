/*
 * Writes test archives through minizip, passing entry names on unchecked. The first failure clears
 * ok, which skips the remaining entry steps, yet the archive is still closed before the exception
 * is thrown.
 */
#include "support/ZipBuilder.h"

#include <QFile>
#include <stdexcept>
#include <zip.h>

namespace tolvan::test {
namespace {
// The entry's CRC-32, which encryption needs up front.
uLong crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= static_cast<quint8>(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
} // namespace

void writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("cannot create test ZIP");
    bool ok = true;
    for (const ZipEntry &e : entries) {
        zip_fileinfo info{};
        const char *password = e.password.isEmpty() ? nullptr : e.password.constData();
        const uLong crc = password ? crc32Of(e.data) : 0;
        // Sizes from 0xFFFFFFFF up need ZIP64 fields: 1 MiB repeated 4096 times is 4294967296
        // bytes, so large is true.
        const bool large = e.data.size() * e.repeat >= 0xFFFFFFFFLL;
        ok = ok
             && zipOpenNewFileInZip3_64(zf, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc,
                                        large ? 1 : 0)
                    == ZIP_OK;
        for (qint64 i = 0; ok && i < e.repeat; ++i)
            ok = zipWriteInFileInZip(zf, e.data.constData(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
    }
    // zipClose stands first in the condition so that it runs, and frees the handle, even when ok
    // is already false.
    if (zipClose(zf, nullptr) != ZIP_OK || !ok)
        throw std::runtime_error("cannot write test ZIP");
}

} // namespace tolvan::test
