#!/bin/sh
# Installs what is missing, builds, runs the whole test suite and the static checks (format-check,
# clang-tidy); then builds it again under AddressSanitizer + UndefinedBehaviorSanitizer and runs it
# there too, and the threaded tests under ThreadSanitizer. Fails on any failure, finding or
# sanitizer report.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build -DTOLVAN_WERROR=ON
# The Windows sources, which nothing here builds, at least compile for Windows.
./scripts/check-windows.sh
ctest --test-dir build -j2 --output-on-failure --timeout 600
# A formatting difference or a clang-tidy finding anywhere in the tree (src, tests, benchmarks,
# fuzz targets) fails the run too.
cmake --build build --target format-check
cmake --build build --target tidy-all
./scripts/package-test.sh build
./scripts/build.sh build-asan -DTOLVAN_WERROR=ON -DTOLVAN_SANITIZE=address,undefined -DTOLVAN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j2 --output-on-failure --timeout 900
# The threaded parts (workers, the shared result text, the step logger, the triggers, the pump)
# once more under ThreadSanitizer.
./scripts/build.sh build-tsan -DTOLVAN_WERROR=ON -DTOLVAN_SANITIZE=thread -DTOLVAN_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan -j2 --output-on-failure --timeout 900 -L '^(app|common|audit|deploy|services|upgrade|gui)$'
echo "Tous les tests passent."
