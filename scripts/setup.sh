#!/bin/sh
# Installs, from Debian's packages, everything the project needs to build, test and run.
set -eu
pkgs="build-essential cmake ninja-build pkg-config ccache imagemagick xdotool
qt6-base-dev qt6-qpa-plugins libgl-dev libssl-dev openssl libsqlite3-dev sqlite3
libminizip-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
xvfb xauth fonts-dejavu-core clang libclang-rt-14-dev clang-format clang-tidy
g++-mingw-w64-x86-64-posix wine wine64 nsis qt6-translations-l10n chromium python3
librsvg2-bin help2man locales man-db"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installation des paquets manquants :$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
# The French locale: the window's screenshot under Wine shows Wine's own file dialog in French.
if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  sed -i 's/^# *\(fr_FR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^fr_FR\.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
