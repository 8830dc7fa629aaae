# Builds the project for Windows in build-win64/ and makes what the operator installs: the zip
# build-win64/tolvan-verif-<version>-win64.zip and the setup program
# build-win64/tolvan-verif-<version>-setup.exe. Sourced by scripts/build-windows.sh once the
# dependency cache ($prefix) is complete.

export TOLVAN_WIN64_PREFIX="$prefix"
cmake --preset win64 >/dev/null
cmake --build --preset win64

version=$(sed -n 's/^project(tolvan VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
build=$root/build-win64
stage=$build/package/tolvan-verif
rm -rf "$build/package"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations" "$stage/samples"

# The two programs, Qt's DLLs and plugins, MinGW's runtime: nothing else need be installed.
cp "$build/src/tolvan-verif.exe" "$build/src/tolvanctl.exe" "$stage/"
for dll in Qt6Core Qt6Gui Qt6Widgets; do cp "$prefix/bin/$dll.dll" "$stage/"; done
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/"*.dll "$stage/styles/" 2>/dev/null || true
gcc_runtime=$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")
cp "$gcc_runtime/libstdc++-6.dll" "$gcc_runtime/libgcc_s_seh-1.dll" "$stage/"
cp "/usr/$triplet/lib/libwinpthread-1.dll" "$stage/"
cp /usr/share/qt6/translations/qtbase_fr.qm "$stage/translations/"
# Qt looks for its plugins and translations beside the program, not where it was built.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$stage/qt.conf"
cp "$root"/samples/archive-fiscale-* "$root/samples/cle-publique-exemple.pem" "$stage/samples/"
# Windows' own tools read these files: CR LF.
sed 's/$/\r/' "$root/packaging/windows/LISEZMOI.txt" | sed "s/@VERSION@/$version/" >"$stage/LISEZMOI.txt"
"$triplet-strip" "$stage"/*.exe "$stage"/*.dll "$stage"/platforms/*.dll "$stage"/styles/*.dll

zip=$build/tolvan-verif-$version-win64.zip
rm -f "$zip"
(cd "$build/package" && cmake -E tar cf "$zip" --format=zip tolvan-verif)
echo "Windows : $zip"

setup=$build/tolvan-verif-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" "$root/packaging/windows/tolvan-verif.nsi"
echo "Windows : $setup"
