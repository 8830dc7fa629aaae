#!/bin/sh
# Installs what is missing, builds, and runs the program: the window when a display is
# available, otherwise the verification of the bundled sample pair.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/src/tolvan-verif
fi
echo "Pas d'écran : vérification de l'archive d'exemple avec tolvanctl."
exec ./build/src/tolvanctl verify samples/archive-fiscale-2024-01-01.csv samples/archive-fiscale-2024-01-01.sig \
  --key samples/cle-publique-exemple.pem
