#!/usr/bin/env bash
# Builds and runs every test: the native build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the 32-bit Windows DLL under
# Wine, and a short fixed-seed run of each fuzzer (clang, libFuzzer). Also
# builds the way a user or packager does, with g++ and with clang++ and no
# options, builds the benchmarks (without running them: timings belong on a
# quiet machine, see bench/README.md), and checks the formatting.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

echo "=== format"
bash scripts/check-format.sh

# A user's plain Release build: warnings are not fatal there, but the build
# and its tests must pass with either compiler.
for compiler in g++ clang++; do
  dir="build/plain-${compiler}"
  echo "=== plain Release build with ${compiler}"
  CXX="${compiler}" cmake -S . -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "${dir}" -j "${jobs}"
done
for preset in default asan mingw-i686 fuzz bench; do
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done

status=0
# The corpus itself replays in every ctest run below; this explores a little
# beyond it, with a fixed seed so that a run is repeatable. New inputs go to a
# scratch folder, never into the committed corpus.
echo "=== fuzz: fixed-seed runs"
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
for fuzzer in build/fuzz/bin/fuzz_*; do
  name=$(basename "${fuzzer}")
  mkdir -p "${scratch}/${name}"
  if "${fuzzer}" -seed=1 -runs=20000 -max_len=4096 "${scratch}/${name}" "fuzz/corpus/${name#fuzz_}" \
       >"${scratch}/${name}.log" 2>&1; then
    echo "${name}: ok"
  else
    echo "${name}: FAILED"; tail -n 40 "${scratch}/${name}.log"; status=1
  fi
done

for preset in default asan mingw-i686; do
  echo "=== ${preset}: tests"
  ctest --preset "${preset}" -j "${jobs}" || status=1
done
for compiler in g++ clang++; do
  echo "=== plain Release build with ${compiler}: tests"
  ctest --test-dir "build/plain-${compiler}" -j "${jobs}" --output-on-failure || status=1
done

exit "${status}"
