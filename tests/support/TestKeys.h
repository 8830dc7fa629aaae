#pragma once
#include <QByteArray>

namespace tolvan::test {

// An RSA-2048 key pair made at test time (once per test program).
struct TestKey {
    QByteArray privatePem;
    QByteArray publicPem; // SubjectPublicKeyInfo, LF line ends, no final line end
};
const TestKey &testKey();
const TestKey &otherTestKey(); // a second, unrelated pair

// RSASSA-PSS / SHA-256 / MGF1-SHA-256 signature of data; saltLength -1 = digest length.
QByteArray signPss(const QByteArray &data, const QByteArray &privatePem, int saltLength = -1);
// URL-safe Base64 without padding, as the signing side writes it.
QByteArray base64Url(const QByteArray &bytes);
// The text of a .sig file for data.
QByteArray signatureFileText(const QByteArray &data, const TestKey &key = testKey());
// The same for a file of any size (read in chunks), its byte-order mark included as it stands.
QByteArray signatureFileTextOfFile(const QString &path, const TestKey &key = testKey());

} // namespace tolvan::test
