#!/bin/sh
# Times the upgrade steps beside the sqlite3 shell and cp on the same files, in one run
# (bench_upgrade), and prints the ratios: step 3 against the best set-based statement of the
# shell with and without the index on ligneJournal(idCompte), on an idle machine and with a busy
# loop on every core; the copy before a step against cp of the 200 MB file; steps 2 and 4.
#   bench/upgrade_compare.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake -S "$here" -B "$build" -DTOLVAN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_upgrade --parallel 2 >/dev/null
command -v sqlite3 >/dev/null || { echo "sqlite3 (le shell) est nécessaire pour la comparaison" >&2; exit 1; }
"$build/bench/bench_upgrade" --benchmark_format=console 2>/dev/null | tee /dev/stderr | awk '
  /^BM_/ {
    split($1, n, "/"); key = n[1]
    for (i = 2; i in n; i++) if (n[i] ~ /^(index|busy):/) key = key "/" n[i]
    t[key] = $2
  }
  function best(ix, busy,   g, s) {
    g = t["BM_Step3_Shell_GroupBy/index:" ix "/busy:" busy]
    s = t["BM_Step3_Shell_Subquery/index:" ix "/busy:" busy]
    return (s != "" && s + 0 < g + 0) ? s : g
  }
  END {
    print ""
    for (busy = 0; busy <= 1; busy++) for (ix = 0; ix <= 1; ix++) {
      step = t["BM_Step3_MAJsoldesClients/index:" ix "/busy:" busy]
      b = best(ix, busy)
      printf "étape 3, %s index, %s : %.0f ms, meilleure instruction du shell %.0f ms, rapport %.2f\n", \
        ix ? "avec" : "sans", busy ? "coeurs occupés" : "machine au repos", step, b, step / b
    }
    printf "copie avant l'\''étape : %.0f ms, cp %.0f ms, rapport %.2f\n", t["BM_Backup_200MB"], t["BM_Backup_cp_200MB"], t["BM_Backup_200MB"] / t["BM_Backup_cp_200MB"]
    printf "étape 2 (100 000 clients) : %.0f ms ; étape 4 : %.0f ms\n", t["BM_Step2_MAJnumCompte_100k"], t["BM_Step4_MAJuuid_100k"]
  }'
