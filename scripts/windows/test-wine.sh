# The Windows build's tests under Wine, sourced by scripts/test.sh windows once
# scripts/build-windows.sh has built build-win64/ and the setup program ($prefix: the dependency
# cache). Wine's prefix is new for each run (build-win64/wine), so nothing of an earlier run or of
# the machine's own Wine setup counts.
#
# 1. ctest --preset win64: every test program of the project, built for Windows, under Wine, once
#    per shard. The tests that cannot pass there for a limit of Wine's are named in
#    tests/wine-limits.txt, those that still fail for a reason of ours in tests/windows-pending.txt.
# 2. The setup program installed silently into a new prefix, its tolvanctl.exe run on the samples
#    (valid verdict, exit 0) and on an instance's archives on drive D: of that prefix, then
#    uninstalled (nothing left of it).

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
to_windows() { printf 'Z:%s' "$1" | tr '/' '\\'; }
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$(to_windows "$prefix/bin");$(to_windows "$gcc_runtime");$(to_windows /usr/x86_64-w64-mingw32/lib)"

new_wine_prefix() {
  export WINEPREFIX=$1
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
}

# The window's tests open real windows: a virtual display.
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:77
  trap 'kill $xvfb_pid 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
fi

start=$(date +%s)
new_wine_prefix "$root/build-win64/wine"
# One Wine server for the whole run: each test program, and each tolvanctl.exe a test starts,
# joins it instead of starting one of its own.
wineserver -p
# Wine's own background programs (services.exe, winedevice.exe…) start with the first program and
# keep the standard streams it was given: started here on /dev/null, they hold no test's output
# pipe open, which would keep ctest waiting on that test until its time-out.
wine cmd /c exit </dev/null >/dev/null 2>&1
# Each test program runs once per shard; the tests that Wine cannot pass (tests/wine-limits.txt)
# and those that still fail for a reason of ours (tests/windows-pending.txt, each a task) are
# left out by the filter tests/CMakeLists.txt gives each program.
# Wine makes no link itself but shows a Unix link as one (a reparse point): a tree of host links
# for each case of SafeFolderHostLinkTest (tests/platform/SafeFolderTest_win.cpp), made afresh as
# the removal case takes its tree apart.
host_links=$root/build-win64/wine-host-links
rm -rf "$host_links"
for case in AFolderReachedThroughALinkIsRefused MeasureCountsALinkAsOneEntryAndACopyTakesNothingThroughIt RemovalNeverReachesWhatALinkLeadsTo; do
  mkdir -p "$host_links/$case/outside/inner" "$host_links/$case/hollow" "$host_links/$case/tree/sub"
  printf keep >"$host_links/$case/outside/precious.txt"
  printf aaaa >"$host_links/$case/tree/a.txt"
  printf bb >"$host_links/$case/tree/sub/b.txt"
  ln -s ../../outside "$host_links/$case/tree/sub/door"
  ln -s ../../hollow "$host_links/$case/tree/sub/hollow"
done
export TOLVAN_WINE_HOST_LINKS=$(to_windows "$host_links")
echo "Windows : $(cat "$root/tests/wine-limits.txt" "$root/tests/windows-pending.txt" | grep -c '^[^#]') tests laissés de côté (tests/wine-limits.txt, tests/windows-pending.txt)."
ctest --preset win64
wineserver -k 2>/dev/null || true
echo "Windows : tests sous Wine en $(($(date +%s) - start)) s."

# The setup program, as an operator runs it.
new_wine_prefix "$root/build-win64/wine-setup"
setup=$(ls "$root"/build-win64/tolvan-verif-*-setup.exe)
wine "$setup" /S /PATH
wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/tolvan-verif"
[ -f "$installed/tolvanctl.exe" ] || { echo "Windows : l'installation n'a pas mis tolvanctl.exe en place." >&2; exit 1; }
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/tolvan-verif.lnk" ] ||
  { echo "Windows : pas d'entrée au menu Démarrer." >&2; exit 1; }
out=$(cd "$installed/samples" && WINEPATH= wine ../tolvanctl.exe verify archive-fiscale-2024-01-01.csv \
  archive-fiscale-2024-01-01.sig --key cle-publique-exemple.pem)
printf "%s\n" "$out" | grep -q "✓ SIGNATURE VALIDE" || { echo "Windows : verdict inattendu : $out" >&2; exit 1; }

# Drive D: of the prefix, pointed into a folder of the test: an audit of instance 1's first days.
drive_d=$root/build-win64/wine-drive-d
rm -rf "$drive_d"
mkdir -p "$drive_d/appsFilesPrivate/c0001" "$drive_d/apps/c0001"
cp "$root"/samples/archive-fiscale-2024-01-0[13].* "$drive_d/appsFilesPrivate/c0001/"
ln -sfn "$drive_d" "$WINEPREFIX/dosdevices/d:"
audit=$(WINEPATH= wine "C:\\Program Files\\tolvan-verif\\tolvanctl.exe" audit 1 1 2024-01-01 2024-01-01) ||
  { echo "Windows : audit sur D: en échec : $audit" >&2; exit 1; }
printf "%s\n" "$audit" | grep -q 'D:\\appsFilesPrivate\\c0001' || { echo "Windows : audit sur D: : $audit" >&2; exit 1; }

. "$root/scripts/windows/window-check.sh"

wine "$installed/Uninstall.exe" /S
wineserver -w
sleep 2 # the uninstaller runs from a copy of itself, which ends after it returns
[ ! -e "$installed/tolvanctl.exe" ] || { echo "Windows : la désinstallation a laissé tolvanctl.exe." >&2; exit 1; }
wineserver -k 2>/dev/null || true
echo "Windows : installation, vérification des exemples, audit sur D: et désinstallation réussis."
