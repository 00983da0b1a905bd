#!/usr/bin/env bash
# Builds the Windows release archive and checks what is in it, then installs
# the native build into a scratch prefix and runs the installed tool there.
# Expects the mingw-i686 and default presets to be built already.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(vintrax VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip="build/mingw-i686/package/vintrax-${version}-win32.zip"
rm -f "${zip}"
cmake --build --preset mingw-i686 --target package >/dev/null
expected="vintrax-${version}-win32/LICENSE.txt
vintrax-${version}-win32/README.txt
vintrax-${version}-win32/notices/
vintrax-${version}-win32/notices/CLI11.txt
vintrax-${version}-win32/notices/GCC runtime and libstdc++.txt
vintrax-${version}-win32/notices/GPL-3.txt
vintrax-${version}-win32/notices/MinGW-w64 runtime and winpthreads.txt
vintrax-${version}-win32/vintrax-update.exe
vintrax-${version}-win32/vintrax.dll"
actual=$(cmake -E tar tf "${zip}" | LC_ALL=C sort)
if [ "${actual}" != "${expected}" ]; then
  echo "${zip} holds:"; echo "${actual}"; echo "expected:"; echo "${expected}"
  exit 1
fi
echo "${zip}: the DLL, the tool, README, licence and notices"

prefix=$(mktemp -d)
trap 'rm -rf "${prefix}"' EXIT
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
