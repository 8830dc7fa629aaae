# The window under Wine on the virtual display: sourced by scripts/windows/test-wine.sh with the
# setup program's prefix ($WINEPREFIX, $installed). Starts tolvan-verif.exe, waits for its window,
# takes a screenshot and checks it (the screen's size, not blank); then presses the archive
# button and checks that the file dialog opens, with a second screenshot. Both pictures stay in
# build-win64/ (fenetre-wine.png, dialogue-wine.png) for a person to look at.
shots=$root/build-win64
(cd "$installed" && LANG=fr_FR.UTF-8 WINEPATH= wine tolvan-verif.exe >/dev/null 2>&1) &
window=$(timeout 90 xdotool search --sync --onlyvisible --name "Vérification de signature électronique" | head -n 1) ||
  { echo "Windows : la fenêtre ne s'est pas ouverte sous Wine." >&2; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 2 # the first paint
import -window root "PNG24:$shots/fenetre-wine.png"
python3 "$root/scripts/screenshot.py" "$shots/fenetre-wine.png" 1280 1024

# The archive button has the focus when the window opens: space presses it.
xdotool key --window "$window" space
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name "CSV|csv|Ouvrir" | grep -v "^$window\$" | head -n 1) ||
  { echo "Windows : le dialogue de fichier ne s'est pas ouvert." >&2; exit 1; }
sleep 2
import -window root "PNG24:$shots/dialogue-wine.png"
python3 "$root/scripts/screenshot.py" "$shots/dialogue-wine.png" 1280 1024
xdotool key --window "$dialog" Escape
wineserver -k 2>/dev/null || true
echo "Windows : fenêtre et dialogue de fichier affichés sous Wine ($shots/fenetre-wine.png, $shots/dialogue-wine.png)."
