#!/bin/sh
# Opens a sample audit report in a real browser (headless Chromium) and checks the screenshot:
# its size, that it is not blank, and that the calendars' colours are on it.
#
#   scripts/report-screenshot.sh BUILD_DIR [OUTPUT.png]
#
# The sample server holds instances 1 to 12 over 2024; every day is a copy of one of the bundled
# sample pairs (signed with the built-in key), with faults of every kind sprinkled over it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/report-screenshot.sh BUILD_DIR [OUTPUT.png]}
tolvanctl="$build/src/tolvanctl"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${2:-$work/rapport.png}
width=1000
height=1500

archives="$work/root/D/appsFilesPrivate"
first="$archives/c0001"
mkdir -p "$first"
python3 - "$here/samples" "$first" <<'EOF'
import datetime, os, sys
samples, folder = sys.argv[1], sys.argv[2]
day = datetime.date(2024, 1, 1)
while day.year == 2024:
    sample = f"2024-01-0{day.toordinal() % 3 + 1}"
    for ext in ("csv", "sig"):
        os.link(f"{samples}/archive-fiscale-{sample}.{ext}", f"{folder}/archive-fiscale-{day}.{ext}")
    day += datetime.timedelta(days=1)
EOF
for n in 02 03 04 05 06 07 09 10 11 12; do cp -al "$first" "$archives/c00$n"; done
rm "$archives"/c0003/archive-fiscale-2024-03-1[0-9].csv        # ten archives missing
rm "$archives/c0005/archive-fiscale-2024-02-29.sig"             # a signature missing
for d in 06-03 06-04 06-05 06-17; do                            # signatures that do not verify
    rm "$archives/c0005/archive-fiscale-2024-$d.sig" && printf 'AAAA' >"$archives/c0005/archive-fiscale-2024-$d.sig"
done
rm "$archives/c0010/archive-fiscale-2024-09-15.csv" && mkdir "$archives/c0010/archive-fiscale-2024-09-15.csv" # unreadable
rm "$archives"/c0011/archive-fiscale-2024-12-*                  # December not there yet
# c0008 has no archive folder at all.

status=0
TOLVAN_DRIVE_ROOT="$work/root" "$tolvanctl" audit 1 12 2024-01-01 2024-12-31 --all --no-progress \
    --report "$work/rapport.html" >"$work/audit.txt" || status=$?
if [ "$status" -ne 1 ]; then
    echo "tolvanctl audit: exit status $status, 1 expected" >&2
    cat "$work/audit.txt" >&2
    exit 1
fi

chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
    --window-size="$width,$height" --screenshot="$out" "file://$work/rapport.html" >"$work/chromium.log" 2>&1 || {
    cat "$work/chromium.log" >&2
    exit 1
}

python3 - "$out" "$width" "$height" <<'EOF'
# Reads the PNG with the standard library alone and checks what a blank or broken page would miss.
import struct, sys, zlib
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit(f"{path}: not a PNG")
pos, idat, head = 8, b"", None
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        head = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
w, h, depth, colour = head[0], head[1], head[2], head[3]
if (w, h) != (width, height):
    sys.exit(f"{path}: {w}x{h}, {width}x{height} expected")
if depth != 8 or colour not in (2, 6):
    sys.exit(f"{path}: unexpected pixel format (depth {depth}, colour type {colour})")
bpp = 3 if colour == 2 else 4
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
colours, ink = {}, 0
for y in range(h):
    f = raw[y * (stride + 1)]
    row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    if f == 1:
        for x in range(bpp, stride):
            row[x] = (row[x] + row[x - bpp]) & 255
    elif f == 2:
        row = bytearray((a + b) & 255 for a, b in zip(row, prev))
    elif f == 3:
        for x in range(stride):
            row[x] = (row[x] + ((row[x - bpp] if x >= bpp else 0) + prev[x]) // 2) & 255
    elif f == 4:
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b, c = prev[x], (prev[x - bpp] if x >= bpp else 0)
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(0, stride, bpp):
        px = bytes(row[x:x + 3])
        colours[px] = colours.get(px, 0) + 1
        if px != b"\xff\xff\xff":
            ink += 1
    prev = row
share = ink / (w * h)
# The calendars' squares: valid (green), archive missing (red), signature missing (orange),
# invalid (purple), folder missing (slate), unreadable (brown), not examined never here (--all).
wanted = {"valide": "43a047", "archive absente": "c62828", "signature absente": "ef6c00",
          "signature invalide": "6a1b9a", "dossier absent": "37474f"}
missing = [name for name, hexa in wanted.items() if colours.get(bytes.fromhex(hexa), 0) < 20]
print(f"{path}: {w}x{h}, {len(colours)} colours, {share:.1%} of the page inked")
if share < 0.05 or len(colours) < 16:
    sys.exit(f"{path}: the page looks blank")
if missing:
    sys.exit(f"{path}: no square of: {', '.join(missing)}")
EOF
