#!/bin/sh
# The Windows build under Wine beside the Linux build, in one run:
#  - `tolvanctl audit` of one instance-year (366 pairs of ARCHIVE_KB KB, 20 by default), with and
#    without what starting the program costs (`--version`), and the bare file accesses of the same
#    732 files (bench/read_pairs.c built for each system);
#  - `tolvanctl verify` of a 1 GB archive (page-cached).
# Both programs are built here with a bench key (the audit checks against the key built in): the
# Linux one in WORK_DIR/linux, the Windows one in WORK_DIR/win64 against the dependency cache of
# scripts/build-windows.sh. Each figure is the best wall time of REPEAT runs (3), alternated; Wine's
# server is started once beforehand and kept, as on a machine where Wine is already running.
#
#   bench/windows_compare.sh [WORK_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/tolvan-windows-compare}
kb=${ARCHIVE_KB:-20}
repeat=${REPEAT:-3}
prefix=$("$here/scripts/build-windows.sh" prefix) || {
    echo "windows_compare: the Windows dependencies are not built (scripts/build-windows.sh dependencies)" >&2
    exit 2
}
mkdir -p "$work"

if [ ! -f "$work/private.pem" ]; then
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/private.pem" 2>/dev/null
    openssl pkey -in "$work/private.pem" -pubout -out "$work/public.pem"
fi
sign() {
    openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:-1 -sign "$work/private.pem" "$1" |
        base64 -w0 | tr '+/' '-_' | tr -d '='
}

echo "== building tolvanctl for Linux and for Windows with the bench key"
common="-G Ninja -DCMAKE_BUILD_TYPE=Release -DOPENSSL_USE_STATIC_LIBS=ON -DTOLVAN_BUILD_TESTS=OFF -DTOLVAN_BUILD_BENCH=OFF -DTOLVAN_ARCHIVE_PUBLIC_KEY_FILE=$work/public.pem"
# shellcheck disable=SC2086
cmake -S "$here" -B "$work/linux" $common >/dev/null
cmake --build "$work/linux" --target tolvanctl >/dev/null
# shellcheck disable=SC2086
cmake -S "$here" -B "$work/win64" $common -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DTOLVAN_WIN64_PREFIX="$prefix" >/dev/null
cmake --build "$work/win64" --target tolvanctl >/dev/null
linux="$work/linux/src/tolvanctl"
windows="$work/win64/src/tolvanctl.exe"

root="$work/root"
folder="$root/D/appsFilesPrivate/c0001"
if [ ! -f "$folder/archive-fiscale-2024-12-31.sig" ]; then
    echo "== signing the 366 days of 2024 ($kb KB archives)"
    mkdir -p "$folder" "$root/D/apps/c0001"
    day=2024-01-01
    while [ "$day" != 2025-01-01 ]; do
        { printf 'jour %s\r\n' "$day"; head -c $((kb * 1024)) /dev/urandom | base64 -w 100; } |
            head -c $((kb * 1024)) >"$folder/archive-fiscale-$day.csv"
        sign "$folder/archive-fiscale-$day.csv" >"$folder/archive-fiscale-$day.sig"
        day=$(date -d "$day + 1 day" +%F)
    done
fi

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$work/wine"
to_windows() { printf 'Z:%s' "$1" | tr '/' '\\'; }
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$(to_windows "$prefix/bin");$(to_windows "$gcc_runtime");$(to_windows /usr/x86_64-w64-mingw32/lib)"
# wineboot answers non-zero on a first start without a display: the prefix is made all the same.
[ -d "$WINEPREFIX" ] || { wineboot --init >/dev/null 2>&1 || true; wineserver -w; }
wineserver -p || true # already running: kept as it is
trap 'wineserver -k 2>/dev/null || true' EXIT

# best WALL-SECONDS of REPEAT runs of the command
best() {
    b=""
    for _ in $(seq "$repeat"); do
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        t=$(echo "$(date +%s.%N) - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

echo "== audit of one instance-year (366 pairs of $kb KB)"
TOLVAN_DRIVE_ROOT="$root" "$linux" audit 1 1 2024-01-01 2024-12-31 --no-progress | tail -n 1
TOLVAN_DRIVE_ROOT="$(to_windows "$root")" wine "$windows" audit 1 1 2024-01-01 2024-12-31 --no-progress | tail -n 1
a_linux=$(TOLVAN_DRIVE_ROOT="$root" best "$linux" audit 1 1 2024-01-01 2024-12-31 --no-progress)
a_wine=$(TOLVAN_DRIVE_ROOT="$(to_windows "$root")" best wine "$windows" audit 1 1 2024-01-01 2024-12-31 --no-progress)
echo "Linux ${a_linux} s, Wine ${a_wine} s, ratio $(echo "scale=2; $a_wine / $a_linux" | bc)"
# What starting the program costs on each (Wine's start is a large part of a short run), and the
# audit's ratio without it.
s_linux=$(best "$linux" --version)
s_wine=$(best wine "$windows" --version)
echo "start alone: Linux ${s_linux} s, Wine ${s_wine} s; audit without it: ratio $(echo "scale=2; ($a_wine - $s_wine) / ($a_linux - $s_linux)" | bc)"
# The file accesses alone (bench/read_pairs.c: open, size, read, close of each file), built for
# each system: what Wine's file layer costs on its own.
cc -O2 -o "$work/read_pairs" "$here/bench/read_pairs.c"
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/read_pairs.exe" "$here/bench/read_pairs.c"
f_linux=$(best "$work/read_pairs" "$root" 1 2024)
f_wine=$(best wine "$work/read_pairs.exe" "$(to_windows "$root")" 1 2024)
echo "file accesses alone: Linux ${f_linux} s, Wine ${f_wine} s (with Wine's start)"

echo "== verify of a 1 GB archive"
big="$work/archive-fiscale-1g.csv"
if [ ! -f "$work/archive-fiscale-1g.sig" ]; then
    head -c 1073741824 /dev/urandom >"$big"
    sign "$big" >"$work/archive-fiscale-1g.sig"
fi
cat "$big" >/dev/null
v_linux=$(best "$linux" verify "$big" "$work/archive-fiscale-1g.sig" --key "$work/public.pem")
v_wine=$(best wine "$windows" verify "$(to_windows "$big")" "$(to_windows "$work/archive-fiscale-1g.sig")" \
    --key "$(to_windows "$work/public.pem")")
echo "Linux ${v_linux} s ($(echo "scale=0; 1024 / $v_linux" | bc) MB/s), Wine ${v_wine} s ($(echo "scale=0; 1024 / $v_wine" | bc) MB/s), Wine at $(echo "scale=2; $v_linux / $v_wine" | bc) × Linux's speed"
