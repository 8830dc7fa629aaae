#!/bin/sh
# Times div.copyFileOrFolder against cp -r and div.DeleteEntireFolder against rm -rf on a
# generated program tree (about 2,000 files, 150 MB), side by side in one run, page cache warm;
# the same on a tree of 1,500 nested folders (a small file in each); then what the services wait
# for per program folder: deletion + copy (before) against the
# exchange by renames of a version copied beforehand (now).
#   bench/deploy_copy.sh [BUILD_DIR] [TREE_PARENT_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_tree --parallel 2 >/dev/null
set -- "$build/bench/bench_tree" ${2:+--tree-dir "$2"}
"$@" --benchmark_format=console 2>/dev/null | tee /dev/stderr | awk '
  /^BM_/ { split($1, n, "/"); t[n[1]] = $2 }
  END {
    printf "\ncopie   : div %.0f ms, cp -r %.0f ms, rapport %.2f\n", t["BM_copyFileOrFolder"], t["BM_cp_r"], t["BM_copyFileOrFolder"] / t["BM_cp_r"]
    printf "suppression : div %.0f ms, rm -rf %.0f ms, rapport %.2f\n", t["BM_DeleteEntireFolder"], t["BM_rm_rf"], t["BM_DeleteEntireFolder"] / t["BM_rm_rf"]
    printf "arbre de 1 500 niveaux, copie : div %.0f ms, cp -r %.0f ms, rapport %.2f\n", t["BM_deep_copyFileOrFolder"], t["BM_deep_cp_r"], t["BM_deep_copyFileOrFolder"] / t["BM_deep_cp_r"]
    printf "arbre de 1 500 niveaux, suppression : div %.0f ms, rm -rf %.0f ms, rapport %.2f\n", t["BM_deep_DeleteEntireFolder"], t["BM_deep_rm_rf"], t["BM_deep_DeleteEntireFolder"] / t["BM_deep_rm_rf"]
    printf "services arrêtés (hors attentes fixes) : suppression + copie %.1f ms, échange par renommage %.3f ms, rapport %.4f\n", t["BM_stopped_deleteAndCopy"], t["BM_stopped_exchange"], t["BM_stopped_exchange"] / t["BM_stopped_deleteAndCopy"]
  }'
