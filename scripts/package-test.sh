#!/bin/sh
# Builds the Debian package from a build directory, installs it with dpkg, tries what it installed
# (the programs on the samples with their own key, the manual pages, the documentation, the
# icons), and removes the package again.
set -eu
cd "$(dirname "$0")/.."
dir="${1:-build}"
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/tolvan-verif_*_amd64.deb | head -n 1)
dpkg -i "$deb" >/dev/null
trap 'dpkg -r tolvan-verif >/dev/null' EXIT
fail() { echo "Paquet : $*" >&2; exit 1; }
version=$(/usr/bin/tolvanctl --version)
test "$version" = "1.0.0" || fail "tolvanctl --version donne « $version »."

# The samples verify with the key that comes with them, whatever key the build carries.
samples=/usr/share/tolvan-verif/samples
out=$(cd $samples && /usr/bin/tolvanctl verify archive-fiscale-2024-01-01.csv archive-fiscale-2024-01-01.sig \
  --key cle-publique-exemple.pem) || fail "verify sur les exemples : sortie $?."
printf '%s\n' "$out" | grep -q "✓ SIGNATURE VALIDE" || fail "verify sur les exemples : $out"
out=$(/usr/bin/tolvanctl verify-zip $samples/archive-fiscale-2024-01-02.zip --key $samples/cle-publique-exemple.pem) ||
  fail "verify-zip sur l'exemple : sortie $?."
printf '%s\n' "$out" | grep -q "✓ SIGNATURE VALIDE" || fail "verify-zip sur l'exemple : $out"

# Each manual page renders without a warning and shows a line of its own.
for page in "tolvanctl:tolvanctl verify ARCHIVE SIGNATURE" "tolvan-verif:Vérifier la signature"; do
  name=${page%%:*}
  file=/usr/share/man/man1/$name.1.gz
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man -l $file : sortie $?."
  test -z "$warnings" || fail "man -l $file : $warnings"
  MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "${page#*:}" || fail "$file ne montre pas « ${page#*:} »."
done

doc=/usr/share/doc/tolvan-verif
for file in README copyright changelog.gz; do test -s "$doc/$file" || fail "$doc/$file manque."; done
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^tolvan-verif ($version) " ||
  fail "la dernière entrée de $doc/changelog.gz n'est pas celle de la version $version."

for size in 16 32 48 64 128 256; do
  test -s /usr/share/icons/hicolor/${size}x$size/apps/tolvan-verif.png || fail "pas d'icône ${size}x$size."
done
test -s /usr/share/icons/hicolor/scalable/apps/tolvan-verif.svg || fail "pas d'icône vectorielle."
test -x /usr/share/tolvan-verif/servicectl/sc || fail "pas de sc de remplacement."
test -f /usr/share/applications/tolvan-verif.desktop || fail "pas d'entrée de bureau."
echo "Paquet $(basename "$deb") installé et vérifié."
