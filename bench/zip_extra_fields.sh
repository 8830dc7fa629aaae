#!/bin/sh
# A hostile ZIP: ENTRIES entries (200 by default) whose extra fields hold 65,000 zero bytes each
# (26 MB). minizip reads an extra field two bytes at a time; `tolvanctl verify-zip` hands it a
# buffered reader, so reading the entries costs what the file's size says. Side by side: the
# same file listed by Python's zipfile module (which reads each header in one piece).
#
#   bench/zip_extra_fields.sh BUILD_DIR [WORK_DIR]
set -eu
build=${1:?usage: bench/zip_extra_fields.sh BUILD_DIR [WORK_DIR]}
work=${2:-/tmp/tolvan-zip-extra}
entries=${ENTRIES:-200}
mkdir -p "$work"
zip="$work/extra-fields.zip"
python3 - "$zip" "$entries" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(int(sys.argv[2])):
        info = zipfile.ZipInfo(f'f{i}.txt')
        info.extra = b'\0' * 65000
        z.writestr(info, b'x')
PY
echo "$(du -h "$zip" | cut -f1) ZIP, $entries entries with 65,000-byte extra fields"
seconds() { /usr/bin/time -f %e "$@" >/dev/null 2>"$work/time" || true; tail -n 1 "$work/time"; }
echo "tolvanctl verify-zip: $(seconds "$build/src/tolvanctl" verify-zip "$zip") s"
echo "python3 zipfile, list: $(seconds python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).infolist()' "$zip") s"
