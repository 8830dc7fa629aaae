/*
 * Converts between the raw bytes of a file name and a QString. Reading walks the bytes, decodes
 * each valid UTF-8 sequence and turns any other byte into one low surrogate; writing finds those
 * surrogates, puts their bytes back and encodes the runs between them. Both directions share
 * kEscapeBase and must change together.
 */
#include "platform/FileName.h"

namespace tolvan::platform {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at bytes[i], 0 when there is none.
qsizetype utf8SequenceLength(const QByteArray &bytes, qsizetype i)
{
    const auto b = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char lead = b(i);
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first: it keeps b(i + 1) inside the array when a name ends in the middle
    // of a sequence.
    if (i + length > bytes.size() || b(i + 1) < low || b(i + 1) > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

QString fileNameFromBytes(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            // Only this byte is escaped and the scan resumes at the next: E9 74 gives U+DCE9, then
            // an ordinary "t".
            name.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes.at(i)))));
            ++i;
        } else {
            name.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        }
    }
    return name;
}

int escapedByteAt(QStringView name, qsizetype i)
{
    const char16_t c = name.at(i).unicode();
    // A low surrogate after a high one is half of a real character: U+1F480 is D83D DC80, whose
    // second unit lies in the escape range.
    const bool afterHigh = i > 0 && name.at(i - 1).isHighSurrogate();
    if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF && !afterHigh)
        return c - kEscapeBase;
    return -1;
}

QByteArray fileNameBytes(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0; // start of the run of ordinary characters not yet converted
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (const int byte = escapedByteAt(name, i); byte >= 0) {
            // The run is converted as a whole, since toUtf8 needs both halves of a surrogate pair
            // together.
            bytes.append(name.sliced(start, i - start).toUtf8());
            bytes.append(static_cast<char>(byte));
            start = i + 1;
        }
    }
    bytes.append(name.sliced(start).toUtf8());
    return bytes;
}

} // namespace tolvan::platform
