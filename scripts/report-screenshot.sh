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

python3 - "$here/scripts" "$out" "$width" "$height" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from screenshot import pixels
path, width, height = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
w, h, colours = pixels(path)
if (w, h) != (width, height):
    sys.exit(f"{path}: {w}x{h}, {width}x{height} expected")
ink = w * h - colours.get(b"\xff\xff\xff", 0)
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
