#!/bin/sh
# The audit report of a whole server on paper: 800 instances x the 366 days of 2024, 180 of them
# with faults, audited by `tolvanctl audit --all --report`, then printed to PDF (A4, as the page
# asks) by headless Chromium; prints the audit's time, the report's size and its page count.
#
#   bench/report_pages.sh BUILD_DIR [WORK_DIR]
#
# Every day is a hard link to a copy of one of the bundled sample pairs (signed with the built-in
# key), as in scripts/report-screenshot.sh. The faulty instances are those whose number modulo 40
# is below 9, each with one of seven patterns of faults by (number / 40 + number) modulo 7:
#   0 one archive missing; 1 ten archives missing in a row; 2 a signature missing and three that
#   do not verify, in two months; 3 December missing (archives and signatures); 4 an unreadable
#   archive and an archive missing in another month; 5 no archive folder; 6 an archive missing in
#   each of five months.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/report_pages.sh BUILD_DIR [WORK_DIR]}
tolvanctl=$(cd "$build" && pwd)/src/tolvanctl
work=${2:-/tmp/tolvan-report-pages}
root="$work/root"
archives="$root/D/appsFilesPrivate"

if [ ! -f "$work/tree-done" ]; then
    echo "== making 800 instances x 366 days of hard links" >&2
    rm -rf "$root"
    mkdir -p "$archives"
    python3 - "$here/samples" "$archives" <<'EOF'
import datetime, os, shutil, sys
samples, archives = sys.argv[1], sys.argv[2]
days = []
day = datetime.date(2024, 1, 1)
while day.year == 2024:
    days.append(day)
    day += datetime.timedelta(days=1)
# A file takes at most 65,000 names on ext4: each hundred instances links to its own copy of the samples.
pool = f"{archives}/../pool"
for n in range(1, 801):
    copies = f"{pool}/{n // 100}"
    if not os.path.isdir(copies):
        os.makedirs(copies)
        for name in os.listdir(samples):
            if name.startswith("archive-fiscale-"):
                shutil.copyfile(f"{samples}/{name}", f"{copies}/{name}")
    folder = f"{archives}/c{n:04d}"
    os.makedirs(folder, exist_ok=True)
    for day in days:
        sample = f"2024-01-0{day.toordinal() % 3 + 1}"
        for ext in ("csv", "sig"):
            os.link(f"{copies}/archive-fiscale-{sample}.{ext}", f"{folder}/archive-fiscale-{day}.{ext}")

def path(n, day, ext):
    return f"{archives}/c{n:04d}/archive-fiscale-{day}.{ext}"
def gone(n, day, ext="csv"):
    os.unlink(path(n, day, ext))
def invalid(n, day):
    gone(n, day, "sig")
    with open(path(n, day, "sig"), "w") as f:
        f.write("AAAA")
def unreadable(n, day):
    gone(n, day)
    os.mkdir(path(n, day, "csv"))

faulty = [n for n in range(1, 801) if n % 40 < 9]
assert len(faulty) == 180
for n in faulty:
    kind = (n // 40 + n) % 7
    if kind == 0:
        gone(n, "2024-05-14")
    elif kind == 1:
        for d in range(10, 20):
            gone(n, f"2024-03-{d}")
    elif kind == 2:
        gone(n, "2024-02-29", "sig")
        for d in ("06-03", "06-04", "07-17"):
            invalid(n, f"2024-{d}")
    elif kind == 3:
        for d in range(1, 32):
            gone(n, f"2024-12-{d:02d}")
            gone(n, f"2024-12-{d:02d}", "sig")
    elif kind == 4:
        unreadable(n, "2024-09-15")
        gone(n, "2024-11-02")
    elif kind == 5:
        shutil.rmtree(f"{archives}/c{n:04d}")
    else:
        for m in (1, 3, 4, 8, 10):
            gone(n, f"2024-{m:02d}-{n % 28 + 1:02d}")
EOF
    touch "$work/tree-done"
fi

echo "== tolvanctl audit 1 800 2024-01-01 2024-12-31 --all --report" >&2
status=0
TOLVAN_DRIVE_ROOT="$root" /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$tolvanctl" audit 1 800 2024-01-01 \
    2024-12-31 --all --no-progress --jobs 2 --report "$work/rapport.html" >"$work/audit.txt" || status=$?
[ "$status" -eq 1 ] || { echo "tolvanctl audit: exit status $status, 1 expected" >&2; tail -3 "$work/audit.txt" >&2; exit 1; }
tail -1 "$work/audit.txt" >&2

echo "== printing to PDF with headless Chromium" >&2
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile" --no-pdf-header-footer \
    --print-to-pdf="$work/rapport.pdf" "file://$work/rapport.html" >"$work/chromium.log" 2>&1 || {
    cat "$work/chromium.log" >&2
    exit 1
}
# The last line: /usr/bin/time puts "Command exited with non-zero status 1" before it.
# shellcheck disable=SC2046 # its four numbers, one word each
set -- $(tail -1 "$work/time.txt")
wall=$1 user=$2 sys=$3 rss=$4
pages=$(pdfinfo "$work/rapport.pdf" | awk '/^Pages:/ {print $2}')
size=$(pdfinfo "$work/rapport.pdf" | awk -F': *' '/^Page size:/ {print $2}')
echo "audit --all --jobs 2: ${wall} s wall, $(echo "$user $sys" | awk '{print $1 + $2}') s CPU, peak $((rss / 1024)) MB"
echo "report: $(wc -c <"$work/rapport.html") bytes, $(grep -c '<section class="instance"' "$work/rapport.html") calendars"
echo "printed: $pages pages ($size)"
