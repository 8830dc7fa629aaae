#!/bin/sh
# Command-line figures of the streaming check, beside their references, in one run:
#  - SHA-256 speed of `openssl speed -evp sha256` (16 KB blocks);
#  - `tolvanctl verify` of a 1 GB archive (page-cached): time and peak resident memory;
#  - `tolvanctl verify-folder` of 366 pairs of 500 KB against bench/verify_folder.py, a fresh
#    python3 process doing the same with the standard library only (RSA-PSS by hand), 5 runs
#    each, alternated; medians.
# Usage: bench/verify_stream.sh BUILD_DIR
set -eu
build=${1:?usage: $0 BUILD_DIR}
ctl="$build/src/tolvanctl"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/priv.pem" 2>/dev/null
openssl pkey -in "$work/priv.pem" -pubout -out "$work/pub.pem"
sign() { openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:-1 -sign "$work/priv.pem" "$1" | base64 -w0 | tr '+/' '-_' | tr -d '='; }

echo "== openssl speed -evp sha256"
openssl speed -seconds 3 -evp sha256 2>/dev/null | tail -1

echo "== tolvanctl verify, 1 GB archive"
head -c 1073741824 /dev/urandom > "$work/archive-fiscale-1g.csv"
sign "$work/archive-fiscale-1g.csv" > "$work/archive-fiscale-1g.sig"
cat "$work/archive-fiscale-1g.csv" > /dev/null
for run in 1 2 3; do
  /usr/bin/time -f "wall %e s, user %U s, sys %S s, peak %M KB" \
    "$ctl" verify "$work/archive-fiscale-1g.csv" "$work/archive-fiscale-1g.sig" --key "$work/pub.pem" | grep SIGNATURE
done
rm -f "$work/archive-fiscale-1g.csv"

echo "== verify-folder, 366 pairs of 500 KB"
mkdir "$work/year"
head -c 512000 /dev/urandom > "$work/block"
day=0
while [ $day -lt 366 ]; do
  name=$(printf 'archive-fiscale-%03d' $day)
  { printf 'jour %d\r\n' $day; cat "$work/block"; } | head -c 512000 > "$work/year/$name.csv"
  sign "$work/year/$name.csv" > "$work/year/$name.sig"
  day=$((day + 1))
done
"$ctl" verify-folder "$work/year" --key "$work/pub.pem" | tail -1
/usr/bin/python3 "$here/verify_folder.py" "$work/year" "$work/pub.pem" | tail -1
for run in 1 2 3 4 5; do
  /usr/bin/time -f "tolvanctl wall %e s user %U s sys %S s" "$ctl" verify-folder "$work/year" --key "$work/pub.pem" > /dev/null
  /usr/bin/time -f "python3   wall %e s user %U s sys %S s" /usr/bin/python3 "$here/verify_folder.py" "$work/year" "$work/pub.pem" > /dev/null
done
