#!/bin/sh
# Times the upgrade steps beside the sqlite3 shell and cp on the same files, in one run
# (bench_upgrade), and prints the ratios: step 3 against the best set-based statement of the
# shell with and without the index on ligneJournal(idCompte), on an idle machine and with a busy
# loop on every core; the copy before a step against cp of the 200 MB file; steps 2 and 4; what
# the guard of instance databases costs on steps 2, 3 and 4 and on the copy (side by side).
#   bench/upgrade_compare.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake -S "$here" -B "$build" -DTOLVAN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_upgrade --parallel 2 >/dev/null
command -v sqlite3 >/dev/null || { echo "sqlite3 (le shell) est nécessaire pour la comparaison" >&2; exit 1; }
"$build/bench/bench_upgrade" --benchmark_format=console 2>/dev/null | tee /dev/stderr | awk '
  function number(text,   v) {
    v = text + 0
    if (text ~ /k$/) v *= 1000
    if (text ~ /M$/) v *= 1000000
    return v
  }
  /^BM_/ {
    split($1, n, "/"); key = n[1]
    for (i = 2; i in n; i++) if (n[i] ~ /^(index|busy|disk):/) key = key "/" n[i]
    t[key] = $2
    for (i = 2; i <= NF; i++) if (split($i, kv, "=") == 2) c[key, kv[1]] = number(kv[2])
  }
  function guard(key, label) {
    if ((key, "ratio") in c)
      printf "garde, %s : sans %.0f ms, avec %.0f ms, rapport %.3f\n", label, c[key, "without_ms"], c[key, "with_ms"], c[key, "ratio"]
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
    guard("BM_Guard_Step3_MAJsoldesClients", "étape 3 (avec index)")
    guard("BM_Guard_Step2_MAJnumCompte_100k", "étape 2")
    guard("BM_Guard_Step4_MAJuuid_100k", "étape 4")
    guard("BM_Guard_Backup_200MB/disk:0", "copie de 200 Mo en mémoire (/dev/shm)")
    guard("BM_Guard_Backup_200MB/disk:1", "copie de 200 Mo sur le disque, écriture sur le disque comprise")
  }'
