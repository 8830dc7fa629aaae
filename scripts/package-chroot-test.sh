#!/bin/sh
# Tries the Debian package on a clean system: makes a minimal Debian root with debootstrap (from
# the machine's own Debian mirror), installs the package there with apt (which brings exactly the
# dependencies the package declares), and runs the installed programs inside it: tolvanctl on the
# installed samples and the window on Qt's offscreen platform. Slow (a few minutes, downloads the
# base system), so not part of scripts/test.sh.
#   scripts/package-chroot-test.sh [BUILD_DIR] [ROOT_DIR]
set -eu
cd "$(dirname "$0")/.."
dir="${1:-build}"
root="${2:-/var/tmp/tolvan-chroot}"
suite=bookworm
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror="${mirror:-http://deb.debian.org/debian}"

command -v debootstrap >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
}
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/tolvan-verif_*_amd64.deb | head -n 1)

if [ ! -x "$root/usr/bin/apt-get" ]; then
  rm -rf "$root"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >/dev/null
fi
mounted=""
cleanup() { for m in $mounted; do umount "$root/$m" 2>/dev/null || true; done; }
trap cleanup EXIT
mount -t proc proc "$root/proc" && mounted="proc"
cp "$deb" "$root/tmp/tolvan-verif.deb"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

in_root sh -c 'export DEBIAN_FRONTEND=noninteractive;
  apt-get remove -y -qq tolvan-verif >/dev/null 2>&1 || true
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/tolvan-verif.deb; } >/tmp/apt.log 2>&1 ||
  { cat /tmp/apt.log; exit 1; }'
test "$(in_root /usr/bin/tolvanctl --version)" = "1.0.0"
samples=/usr/share/tolvan-verif/samples
in_root /usr/bin/tolvanctl verify $samples/archive-fiscale-2024-01-01.csv $samples/archive-fiscale-2024-01-01.sig \
  --key $samples/cle-publique-exemple.pem | grep -q "✓ SIGNATURE VALIDE"
in_root /usr/bin/tolvanctl verify-zip $samples/archive-fiscale-2024-01-02.zip --key $samples/cle-publique-exemple.pem \
  | grep -q "✓ SIGNATURE VALIDE"
# The window starts and keeps running until the time-out ends it (status 124); a missing library
# or platform plugin ends it at once with another status.
in_root sh -c 'XDG_RUNTIME_DIR=$(mktemp -d) QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/tolvan-verif; s=$?; [ $s -eq 0 ] || [ $s -eq 124 ]'
test -x "$root/usr/share/tolvan-verif/servicectl/sc"
test -f "$root/usr/share/applications/tolvan-verif.desktop"
echo "Paquet $(basename "$deb") installé et vérifié sur un système Debian $suite minimal ($root)."
