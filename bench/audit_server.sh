#!/bin/sh
# Whole-server audit: INSTANCES instances x the 366 days of 2024 through `tolvanctl audit`,
# against INSTANCES x 366 x (RSA-2048 verification of `openssl speed`) + SHA-256 of the bytes.
#
#   bench/audit_server.sh [WORK_DIR]          (INSTANCES=800 by default)
#
# The archives must verify against the key built into tolvanctl, so the script makes a key
# pair, builds tolvanctl with its public half in WORK_DIR/build, signs each day once and
# hard-links the same 366 pairs into every instance folder.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/tolvan-audit-server}
instances=${INSTANCES:-800}
days=366
pairs=$((instances * days))
root="$work/root"
mkdir -p "$work"

if [ ! -f "$work/private.pem" ]; then
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/private.pem" 2>/dev/null
    openssl pkey -in "$work/private.pem" -pubout -out "$work/public.pem"
fi

echo "== building tolvanctl with the bench key"
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAN_BUILD_TESTS=OFF \
    -DTOLVAN_BUILD_BENCH=OFF -DTOLVAN_ARCHIVE_PUBLIC_KEY_FILE="$work/public.pem" >/dev/null
cmake --build "$work/build" --target tolvanctl --parallel 2 >/dev/null
tolvanctl="$work/build/src/tolvanctl"

first="$root/D/appsFilesPrivate/c0001"
if [ ! -f "$first/archive-fiscale-2024-12-31.sig" ]; then
    echo "== signing the $days days once"
    mkdir -p "$first"
    day=2024-01-01
    while [ "$day" != 2025-01-01 ]; do
        csv="$first/archive-fiscale-$day.csv"
        printf 'date;ticket;montant\r\n' >"$csv"
        for t in 1 2 3; do printf '%s;%s;%s,00\r\n' "$day" "$t" "$((t * 137))" >>"$csv"; done
        openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sign "$work/private.pem" "$csv" \
            | basenc --base64url -w0 | tr -d '=' >"$first/archive-fiscale-$day.sig"
        day=$(date -u -d "$day + 1 day" +%F)
    done
fi
echo "== linking $instances instance folders"
n=2
while [ "$n" -le "$instances" ]; do
    dir=$(printf '%s/D/appsFilesPrivate/c%04d' "$root" "$n")
    [ -d "$dir" ] || cp -al "$first" "$dir"
    n=$((n + 1))
done
bytes=$(cat "$first"/*.csv | wc -c)
bytes=$((bytes * instances))

echo "== audit of $instances instances x $days days ($pairs pairs)"
TOLVAN_DRIVE_ROOT="$root" /usr/bin/time -v "$tolvanctl" audit 1 "$instances" 2024-01-01 2024-12-31 \
    >"$work/audit.out" 2>"$work/time.txt" || { tail -3 "$work/audit.out"; cat "$work/time.txt"; exit 1; }
lines=$(wc -l <"$work/audit.out")
valid=$(grep -c ' est valide\.$' "$work/audit.out" || true)
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
user=$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")
sys=$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")

echo "== the file accesses alone (bench/read_pairs.c)"
cc -O2 -o "$work/read_pairs" "$here/bench/read_pairs.c"
/usr/bin/time -f "%U %S" "$work/read_pairs" "$root" "$instances" 2024 2>"$work/floor.txt"
floor=$(awk '{print $1 + $2}' "$work/floor.txt")

echo "== reference: openssl speed (process time)"
verify_per_s=$(openssl speed -seconds 3 rsa2048 2>/dev/null | awk '/^rsa 2048 bits/ {print $(NF)}')
sha_bytes_per_s=$(openssl speed -seconds 2 -bytes 128 -evp sha256 2>/dev/null | awk '/^sha256/ {v=$NF; sub("k","",v); print v*1000}')
awk -v pairs="$pairs" -v vps="$verify_per_s" -v bytes="$bytes" -v sps="$sha_bytes_per_s" -v wall="$wall" \
    -v user="$user" -v sys="$sys" -v rss="$rss" -v floor="$floor" -v lines="$lines" -v valid="$valid" 'BEGIN {
    n = split(wall, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i]
    ref = pairs / vps + bytes / sps
    printf "lines printed          %d (%d valid)\n", lines, valid
    printf "reference              %.2f s (%d x %.1f us + %.0f bytes hashed)\n", ref, pairs, 1e6 / vps, bytes
    printf "tolvanctl wall time    %.2f s  ratio %.2f (goal 1.3)\n", w, w / ref
    printf "tolvanctl cpu time     %.2f s  ratio %.2f\n", user + sys, (user + sys) / ref
    printf "file accesses alone    %.2f s cpu; reference + them %.2f s, ratio %.2f\n", floor, ref + floor, (user + sys) / (ref + floor)
    printf "peak RSS               %.1f MB (goal < 100 MB)\n", rss / 1024
}'
