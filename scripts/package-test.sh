#!/bin/sh
# Builds the Debian package from a build directory, installs it with dpkg, runs the installed
# tolvanctl on the installed samples, and removes the package again.
set -eu
cd "$(dirname "$0")/.."
dir="${1:-build}"
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/tolvan-verif_*_amd64.deb | head -n 1)
dpkg -i "$deb" >/dev/null
trap 'dpkg -r tolvan-verif >/dev/null' EXIT
test "$(/usr/bin/tolvanctl --version)" = "1.0.0"
samples=/usr/share/tolvan-verif/samples
/usr/bin/tolvanctl verify $samples/archive-fiscale-2024-01-01.csv $samples/archive-fiscale-2024-01-01.sig | grep -q "✓ SIGNATURE VALIDE"
/usr/bin/tolvanctl verify-zip $samples/archive-fiscale-2024-01-02.zip | grep -q "✓ SIGNATURE VALIDE"
test -x /usr/share/tolvan-verif/servicectl/sc
test -f /usr/share/applications/tolvan-verif.desktop
echo "Paquet $(basename "$deb") installé et vérifié."
