#!/usr/bin/env bash
# Builds the Windows release archive and checks the files inside it, as a
# user gets them: the list, the DLL's exports and imports and the tool's
# header, no debug information left in either, the debug archive beside the
# zip, and one run of the tool from the unpacked folder under Wine. Then
# installs the native build into a scratch prefix and runs the installed tool
# there. Expects the mingw-i686 and default presets to be configured and built.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(vintrax VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
folder="vintrax-${version}-win32"
zip="build/mingw-i686/package/${folder}.zip"
debug_zip="build/mingw-i686/package/${folder}-debug.zip"
rm -f "${zip}" "${debug_zip}"
cmake --build --preset mingw-i686 --target package >/dev/null
expected="${folder}/LICENSE.txt
${folder}/README.txt
${folder}/notices/
${folder}/notices/CLI11.txt
${folder}/notices/GCC runtime and libstdc++.txt
${folder}/notices/GPL-3.txt
${folder}/notices/MinGW-w64 runtime and winpthreads.txt
${folder}/vintrax-update.exe
${folder}/vintrax.dll"
actual=$(cmake -E tar tf "${zip}" | LC_ALL=C sort)
if [ "${actual}" != "${expected}" ]; then
  echo "${zip} holds:"; echo "${actual}"; echo "expected:"; echo "${expected}"
  exit 1
fi
expected_debug="${folder}/
${folder}/vintrax-update.exe.debug
${folder}/vintrax.dll.debug"
actual_debug=$(cmake -E tar tf "${debug_zip}" | LC_ALL=C sort)
if [ "${actual_debug}" != "${expected_debug}" ]; then
  echo "${debug_zip} holds:"; echo "${actual_debug}"; echo "expected:"; echo "${expected_debug}"
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
(cd "${scratch}" && cmake -E tar xf "${OLDPWD}/${zip}")
unpacked="${scratch}/${folder}"
objdump=i686-w64-mingw32-objdump
cmake -DOBJDUMP="${objdump}" -DDLL="${unpacked}/vintrax.dll" -DDEF=plugin/vintrax.def \
  -P tests/windows/check_dll_pe.cmake
cmake -DOBJDUMP="${objdump}" -DEXE="${unpacked}/vintrax-update.exe" -P tests/windows/check_exe_pe.cmake
for file in vintrax.dll vintrax-update.exe; do
  sections=$("${objdump}" -h "${unpacked}/${file}")
  if grep -q ' \.debug_' <<<"${sections}"; then
    echo "${file} in ${zip} carries debug information:"; grep ' \.debug_' <<<"${sections}"; exit 1
  fi
  if ! grep -q ' \.gnu_debuglink' <<<"${sections}"; then
    echo "${file} in ${zip} does not name its .debug file"; exit 1
  fi
done
# Each title's underline is exactly as long as its title.
awk '{ sub(/\r$/, "") } /^[=-]+$/ && NR > 1 && length($0) != length(previous) {
       printf "README.txt:%d: the underline of \"%s\" is %d long\n", NR, previous, length($0); bad = 1 }
     { previous = $0 } END { exit bad }' "${unpacked}/README.txt"

# One run of the tool as unpacked, with nothing else beside it.
cp examples/robot_arms.obj "${scratch}/robot_arms.obj"
status=0
(cd "${scratch}" &&
  env WINEPREFIX="${OLDPWD}/build/mingw-i686/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine "${unpacked}/vintrax-update.exe" --check -q robot_arms.obj >/dev/null 2>wine.err) || status=$?
if [ "${status}" -ne 1 ]; then
  echo "vintrax-update.exe from ${zip} failed (${status}, expected 1: the example is out of date):"
  cat "${scratch}/wine.err"; exit 1
fi
echo "${zip}: the DLL and the tool, stripped, check and run; README, licence and notices; ${debug_zip} beside it"

prefix="${scratch}/prefix"
cmake --install build/default --prefix "${prefix}" >/dev/null
# The installed tool must use the installed libraries, not the build tree's.
if ! ldd "${prefix}/bin/vintrax-update" | grep -q "libvintrax-hostsim.so => ${prefix}/bin/../lib/vintrax/"; then
  echo "the installed vintrax-update does not find the installed stand-in host library"; exit 1
fi
status=0
"${prefix}/bin/vintrax-update" -q --check examples/robot_arms.obj || status=$?
if [ "${status}" -ne 1 ] || [ ! -f "${prefix}/lib/vintrax/vintrax.so" ]; then
  echo "the installed vintrax-update failed (${status})"; exit 1
fi
echo "install: bin/vintrax-update runs with lib/vintrax/"
