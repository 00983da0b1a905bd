#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs. Safe to run again.
#
#   scripts/install-deps.sh            everything the tests need: the native
#                                      build, GoogleTest, Google Benchmark,
#                                      tinyobjloader, tinygltf, clang with libFuzzer,
#                                      Valgrind, MinGW-w64 and Wine, and
#                                      chromium with python3-pil and
#                                      libjs-three (three.js) for the tests of
#                                      the page and the GLB in a real browser,
#                                      acl and attr for the file-safety
#                                      tests; node and npm (Debian's, where
#                                      there are none) with the pinned glTF
#                                      validator
#   scripts/install-deps.sh --native   only what the library and the tool need
#                                      (CMake, Ninja, g++, CLI11): enough for
#                                      the `release` preset and run-example.sh
set -euo pipefail

native=false
case "${1:-}" in
  "") ;;
  --native) native=true ;;
  *) echo "usage: $0 [--native]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(cmake ninja-build g++ libcli11-dev)
if ! "${native}"; then
  # Wine runs the 32-bit Windows DLL, so the i386 architecture must be known
  # before the package lists are read.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  packages+=(clang libclang-rt-14-dev clang-format-14
             googletest libgtest-dev libbenchmark-dev libtinyobjloader-dev libtinygltf-dev valgrind
             g++-mingw-w64-i686-posix binutils-mingw-w64-i686
             wine wine32
             chromium python3-pil libjs-three
             acl attr)
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${packages[@]}"

if ! "${native}"; then
  # Any node and npm already installed will do; the validator itself is
  # pinned by its lockfile.
  node_packages=()
  command -v node >/dev/null || node_packages+=(nodejs)
  command -v npm >/dev/null || node_packages+=(npm)
  if [ "${#node_packages[@]}" -gt 0 ]; then $SUDO apt-get install -y -q "${node_packages[@]}"; fi
  (cd "$(dirname "$0")/../tests/gltf/validator" && npm ci --no-audit --no-fund)
fi
