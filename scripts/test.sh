#!/bin/sh
# Installs what is missing, builds, compiles the Windows sources for Windows, runs the whole test
# suite and the static checks (format-check, clang-tidy) and tries the Debian package; then builds
# it again under AddressSanitizer + UndefinedBehaviorSanitizer and runs it there too, and the
# threaded tests under ThreadSanitizer. Fails on any failure, finding or sanitizer report.
#
# scripts/test.sh quick: installs, builds, and runs every test but the slow ones (labels cli and
# fuzz: the command-line tests, which run tolvanctl end to end, and the fuzz corpus replays): the
# loop to run while working.
#
# scripts/test.sh windows: builds what the Windows dependency cache lacks (scripts/build-windows.sh),
# the project and its tests for Windows, runs them under Wine, then installs the setup program in
# a new Wine prefix, verifies the samples with it and uninstalls it (scripts/windows/test-wine.sh).
# The full run includes this stage when the dependency cache is there, and says so when it is not.
#
# The build folders, their settings and the test runs are the presets of CMakePresets.json.
set -eu
cd "$(dirname "$0")/.."
# ccache, the compiler launcher when it is installed, is told the tree's root and not to key by
# folder: a fresh clone elsewhere (CI's) is then served the objects of an earlier build.
export CCACHE_BASEDIR="$(pwd)" CCACHE_NOHASHDIR=true
mode=${1:-full}
case "$mode" in
  full | quick | windows) ;;
  *)
    echo "usage : scripts/test.sh [quick|windows]" >&2
    exit 64
    ;;
esac

windows_stage() {
  root=$(pwd)
  ./scripts/build-windows.sh
  prefix=$(./scripts/build-windows.sh prefix)
  . ./scripts/windows/test-wine.sh
}
if [ "$mode" = windows ]; then
  windows_stage
  exit 0
fi

./scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
if [ "$mode" = quick ]; then
  ctest --preset quick
  echo "Tests rapides : tous passent (scripts/test.sh sans argument pour la suite complète)."
  exit 0
fi

ctest --preset dev
# A sample audit report opened in a real browser (headless Chromium): its screenshot is checked.
./scripts/report-screenshot.sh build
# A formatting difference or a clang-tidy finding anywhere in the tree (src, tests, benchmarks,
# fuzz targets) fails the run too (format-check and tidy-all, which need no build first).
cmake --preset tidy >/dev/null
cmake --build --preset tidy
./scripts/package-test.sh build
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
# The threaded parts (workers, the shared result text, the step logger, the triggers, the pump)
# once more under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
# The Windows build under Wine, when its dependencies are already built (a cold build of them
# takes longer than a CI run may).
if ./scripts/build-windows.sh prefix >/dev/null; then
  (windows_stage)
else
  echo "Étape Windows passée : les dépendances Windows ne sont pas construites (scripts/build-windows.sh les construit, environ 45 minutes sur 2 cœurs)."
fi
echo "Tous les tests passent."
