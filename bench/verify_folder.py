#!/usr/bin/python3
"""The folder check of `tolvanctl verify-folder` written with Python's standard library only
(no cryptography package): RSASSA-PSS / SHA-256 / MGF1-SHA-256 verified by hand, for the
benchmark's comparison. Prints one line per archive like tolvanctl."""
import base64
import hashlib
import os
import sys


def der(data, at):
    """One DER element at `at`: (tag, content start, content end)."""
    tag = data[at]
    length = data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def public_key(pem):
    body = b"".join(line for line in pem.strip().splitlines() if not line.startswith(b"-----"))
    spki = base64.b64decode(body)
    _, start, _ = der(spki, 0)                # SubjectPublicKeyInfo
    _, _, algorithm_end = der(spki, start)    # AlgorithmIdentifier
    _, bits_start, _ = der(spki, algorithm_end)  # BIT STRING
    _, seq, _ = der(spki, bits_start + 1)     # RSAPublicKey
    _, n_start, n_end = der(spki, seq)
    _, e_start, e_end = der(spki, n_end)
    return int.from_bytes(spki[n_start:n_end], "big"), int.from_bytes(spki[e_start:e_end], "big")


def mgf1(seed, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += hashlib.sha256(seed + counter.to_bytes(4, "big")).digest()
        counter += 1
    return out[:length]


def verify_pss(digest, signature, n, e):
    bits = n.bit_length() - 1
    em_len = (bits + 7) // 8
    if len(signature) != (n.bit_length() + 7) // 8:
        return False
    em = pow(int.from_bytes(signature, "big"), e, n).to_bytes(em_len, "big")
    if em[-1] != 0xBC:
        return False
    masked, h = em[:em_len - 33], em[em_len - 33:-1]
    db = bytes(a ^ b for a, b in zip(masked, mgf1(h, len(masked))))
    db = bytes([db[0] & (0xFF >> (8 * em_len - bits))]) + db[1:]
    one = db.find(b"\x01")
    if one < 0 or any(db[:one]):
        return False
    salt = db[one + 1:]
    return hashlib.sha256(b"\0" * 8 + digest + salt).digest() == h


def main():
    folder, key_file = sys.argv[1], sys.argv[2]
    with open(key_file, "rb") as f:
        n, e = public_key(f.read())
    valid = 0
    names = sorted(os.listdir(folder))
    for name in names:
        if not (name.startswith("archive-fiscale-") and name.endswith(".csv")):
            continue
        sha = hashlib.sha256()
        with open(os.path.join(folder, name), "rb") as f:
            first = True
            while chunk := f.read(256 * 1024):
                if first and len(chunk) > 2 and chunk.startswith(b"\xef\xbb\xbf"):
                    chunk = chunk[3:]
                first = False
                sha.update(chunk)
        with open(os.path.join(folder, name[:-4] + ".sig"), "rb") as f:
            text = f.read().strip()
        signature = base64.urlsafe_b64decode(text + b"=" * (-len(text) % 4))
        ok = verify_pss(sha.digest(), signature, n, e)
        valid += ok
        print(name, ":", "valide" if ok else "INVALIDE")
    print("valides :", valid)


if __name__ == "__main__":
    main()
