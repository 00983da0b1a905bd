#!/usr/bin/env bash
# Builds and runs every test: the native build (with the proofs under faults:
# every allocation failed in turn, kills, memory limits), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the end-to-end tests under
# Valgrind, the 32-bit Windows DLL and tool under Wine, a fixed-seed run of
# about a minute of each fuzzer (clang, libFuzzer), and the page --html writes
# and the GLB -o writes in a headless browser; builds the Windows release zip and checks it and the
# native install. Also builds the way a user or packager does, with g++ and
# with clang++ and no options, builds the benchmarks (without running them:
# timings belong on a quiet machine, see bench/README.md), and checks the
# formatting and the library search paths of every native build.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
section() { echo "=== $* (at ${SECONDS}s)"; }

section "format"
bash scripts/check-format.sh

# A user's plain Release build: warnings are not fatal there, but the build
# and its tests must pass with either compiler.
for compiler in g++ clang++; do
  dir="build/plain-${compiler}"
  section "plain Release build with ${compiler}"
  CXX="${compiler}" cmake -S . -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "${dir}" -j "${jobs}"
done
for preset in default release asan mingw-i686 fuzz bench; do
  section "${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done

# Every step runs even when one before it failed; the failed ones are named
# again at the very end, where a truncated log still shows them.
failed=()
fail() { failed+=("$1"); echo "=== FAILED: $1"; }
# Runs ctest, and on failure records the names of the failed tests.
run_ctest() {
  local step=$1; shift
  local log="${scratch}/ctest.log"
  if ! ctest "$@" -j "${jobs}" --output-on-failure 2>&1 | tee "${log}"; then
    fail "${step}: $(sed -n '/tests FAILED:/,$p' "${log}" | grep -E '^[[:space:]]+[0-9]+ - ' | sed 's/^[[:space:]]*//' | paste -sd ';' -)"
  fi
}
# No program or library any native build made looks for libraries in the
# folder it is run in.
section "runpath: the native builds' search paths"
bash scripts/check-runpath.sh build/plain-g++ build/plain-clang++ build/default build/release build/asan \
  build/fuzz build/bench || fail "library search paths"

# The corpus itself replays in every ctest run below; this explores beyond it,
# about a minute per fuzzer, with a fixed seed and run count. Runs still part
# ways after a while (heap addresses reach the fuzzer's comparison hints), so
# a finding shows its input in the log, in base64, to be added to the corpus.
# New inputs go to a scratch folder, never into the committed corpus.
section "fuzz: fixed-seed runs"
declare -A fuzz_runs=(
  [fuzz_clone_name]=15000000
  [fuzz_obj_roundtrip]=200000
  [fuzz_obj_update]=100000
  [fuzz_update_clones]=90000
)
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
for fuzzer in build/fuzz/bin/fuzz_*; do
  name=$(basename "${fuzzer}")
  runs=${fuzz_runs[${name}]:-100000}
  mkdir -p "${scratch}/${name}"
  started=${SECONDS}
  if "${fuzzer}" -seed=1 -runs="${runs}" -max_len=4096 -artifact_prefix="${scratch}/${name}-" \
       "${scratch}/${name}" "fuzz/corpus/${name#fuzz_}" >"${scratch}/${name}.log" 2>&1; then
    echo "${name}: ok, ${runs} runs in $((SECONDS - started))s"
  else
    tail -n 40 "${scratch}/${name}.log"
    # Named again at the end, where a log cut short still shows it.
    input=$(grep -m 1 '^Base64: ' "${scratch}/${name}.log" | cut -c 9-3008 || true)
    fail "${name}${input:+ (input in base64: ${input})}"
  fi
done

for preset in default asan mingw-i686 memcheck; do
  section "${preset}: tests"
  run_ctest "${preset} tests" --preset "${preset}"
done
# The page --html writes and the GLB -o writes, in a real browser: its own
# step, on the default build only (not under the sanitizers or Valgrind).
section "browser: the HTML page and the GLB in headless chromium"
bash scripts/check-page-in-browser.sh build/default || fail "the HTML page in the browser"
bash scripts/check-glb-in-browser.sh build/default || fail "the GLB in the browser"
echo "=== release: the Windows zip's contents, the native install"
bash scripts/check-release.sh || fail "release checks"
for compiler in g++ clang++; do
  section "plain Release build with ${compiler}: tests"
  run_ctest "plain ${compiler} tests" --test-dir "build/plain-${compiler}"
done

if [ "${#failed[@]}" -ne 0 ]; then
  section "done: ${#failed[@]} step(s) failed: ${failed[*]}"
  exit 1
fi
section "done: every step passed"
