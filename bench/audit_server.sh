#!/bin/sh
# Whole-server audit: INSTANCES instances x the 366 days of 2024 through `tolvanctl audit`, side by
# side in one run: --all on 1, 2, 16 and 256 threads (time and peak memory), the JSON output and
# the HTML report against the text, and the reference of INSTANCES x 366 x (RSA-2048 verification of `openssl speed`) + SHA-256
# of the bytes, plus the bare file accesses (bench/read_pairs.c).
#
#   bench/audit_server.sh [WORK_DIR]     INSTANCES=800 ARCHIVE_KB=20 REPEAT=2 by default
#
# The archives must verify against the key built into tolvanctl, so the script makes a key
# pair, builds tolvanctl with its public half in WORK_DIR/build, signs each day once (archives of
# ARCHIVE_KB kilobytes) and hard-links the same 366 pairs into every instance folder. Each
# variant runs REPEAT times, interleaved; the best wall time and the best CPU time are kept (on a
# shared machine the other builds only ever add to either).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/tolvan-audit-server}
instances=${INSTANCES:-800}
kb=${ARCHIVE_KB:-20}
repeat=${REPEAT:-2}
days=366
pairs=$((instances * days))
root="$work/root-${kb}k"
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
    echo "== signing the $days days once ($kb KB archives)"
    mkdir -p "$first"
    day=2024-01-01
    while [ "$day" != 2025-01-01 ]; do
        csv="$first/archive-fiscale-$day.csv"
        awk -v day="$day" -v size=$((kb * 1024)) 'BEGIN {
            printf "date;ticket;montant\r\n"; n = 21
            for (t = 1; n < size; t++) { l = sprintf("%s;%d;%d,00\r\n", day, t, (t * 137) % 10000); printf "%s", l; n += length(l) }
        }' >"$csv"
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

# run NAME ARGS...: one audit of the whole range; keeps the best wall time of the repeats.
run() {
    name=$1
    shift
    status=0
    TOLVAN_DRIVE_ROOT="$root" /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
        "$tolvanctl" audit 1 "$instances" 2024-01-01 2024-12-31 --no-progress "$@" >"$work/out-$name.txt" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "tolvanctl audit $*: exit status $status" >&2
        tail -3 "$work/out-$name.txt" >&2
        exit 1
    fi
    read -r wall user sys rss <"$work/time.txt"
    awk -v name="$name" -v wall="$wall" -v cpu="$(echo "$user $sys" | awk '{print $1 + $2}')" -v rss="$rss" '
        BEGIN { print name, wall, cpu, rss }' >>"$work/runs.txt"
}

echo "== audits of $instances instances x $days days ($pairs pairs), $repeat times each"
: >"$work/runs.txt"
i=0
while [ "$i" -lt "$repeat" ]; do
    run all-jobs1 --all --jobs 1
    run all-jobs2 --all --jobs 2
    run all-jobs16 --all --jobs 16
    run all-jobs256 --all --jobs 256
    run verbose --all --verbose --jobs 1
    run json --all --verbose --jobs 1 --format json
    run report --all --jobs 1 --report "$work/rapport.html"
    run window-order --jobs 1
    i=$((i + 1))
done
grep -q "valides $pairs," "$work/out-all-jobs1.txt" || { echo "not every day verified" >&2; cat "$work/out-all-jobs1.txt" >&2; exit 1; }

echo "== the file accesses alone (bench/read_pairs.c)"
cc -O2 -o "$work/read_pairs" "$here/bench/read_pairs.c"
/usr/bin/time -f "%e %U %S" "$work/read_pairs" "$root" "$instances" 2024 2>"$work/floor.txt"
floor=$(awk '{print $2 + $3}' "$work/floor.txt")

echo "== reference: openssl speed (process time)"
verify_per_s=$(openssl speed -seconds 3 rsa2048 2>/dev/null | awk '/^rsa 2048 bits/ {print $(NF)}')
sha_bytes_per_s=$(openssl speed -seconds 2 -bytes 16384 -evp sha256 2>/dev/null | awk '/^sha256/ {v=$NF; sub("k","",v); print v*1000}')

echo "== a report of $instances instances with every archive missing"
empty="$work/root-empty"
n=1
while [ "$n" -le "$instances" ]; do
    mkdir -p "$(printf '%s/D/appsFilesPrivate/c%04d' "$empty" "$n")"
    n=$((n + 1))
done
TOLVAN_DRIVE_ROOT="$empty" /usr/bin/time -f "%e %U %S %M" -o "$work/time-empty.txt" "$tolvanctl" audit 1 "$instances" \
    2024-01-01 2024-12-31 --all --no-progress --report "$work/rapport-vide.html" >/dev/null || true

awk -v pairs="$pairs" -v vps="$verify_per_s" -v bytes="$bytes" -v sps="$sha_bytes_per_s" -v floor="$floor" \
    -v kb="$kb" -v report="$(wc -c <"$work/rapport.html")" -v emptyReport="$(wc -c <"$work/rapport-vide.html")" \
    -v emptyTime="$(tail -1 "$work/time-empty.txt")" '
    {
        if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2
        if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3
        if ($4 > rss[$1]) rss[$1] = $4
    }
    END {
        ref = pairs / vps + bytes / sps
        printf "%-34s %9s %9s %9s\n", "variant (" kb " KB archives)", "wall s", "cpu s", "peak MB"
        split("all-jobs1 all-jobs2 all-jobs16 all-jobs256 verbose json report window-order", names, " ")
        for (i = 1; i <= 8; i++) { k = names[i]; printf "%-34s %9.2f %9.2f %9.1f\n", k, wall[k], cpu[k], rss[k] / 1024 }
        printf "\nreference (openssl speed)          %.2f s: %d x %.1f us + %.0f bytes hashed\n", ref, pairs, 1e6 / vps, bytes
        printf "file accesses alone                %.2f s cpu\n", floor
        printf "--jobs 2 / --jobs 1 wall           %.2f (goal <= 0.6)\n", wall["all-jobs2"] / wall["all-jobs1"]
        printf "--jobs 1 / (reference + accesses)  wall %.2f, cpu %.2f (goal <= 1.3)\n", wall["all-jobs1"] / (ref + floor), cpu["all-jobs1"] / (ref + floor)
        printf "--format json vs text (--verbose)  wall %+.1f %%, cpu %+.1f %% (goal <= 5 %%)\n", 100 * (wall["json"] / wall["verbose"] - 1), 100 * (cpu["json"] / cpu["verbose"] - 1)
        printf "--report vs none (--all)           wall %+.1f %%, cpu %+.1f %% (goal <= 5 %%); report %.1f KB\n", 100 * (wall["report"] / wall["all-jobs1"] - 1), 100 * (cpu["report"] / cpu["all-jobs1"] - 1), report / 1024
        split(emptyTime, e, " ")
        printf "report, every archive missing      %.2f MB (goal < 5 MB), %.2f s wall, peak %.1f MB\n", emptyReport / 1e6, e[1], e[4] / 1024
    }' "$work/runs.txt"
