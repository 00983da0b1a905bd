#!/usr/bin/env bash
# Builds the library and vintrax-update (the `release` preset: no tests, so
# `scripts/install-deps.sh --native` is all it needs), then updates the clones
# of the example scene: the report goes to the terminal, the result to
# build/example/robot_arms.obj and a picture of the update (open it in a
# browser) to build/example/robot_arms.html.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vintrax vintrax-update
mkdir -p build/example
build/release/bin/vintrax-update examples/robot_arms.obj -o build/example/robot_arms.obj \
  --html build/example/robot_arms.html
echo "Updated scene written to build/example/robot_arms.obj, a picture of the update to build/example/robot_arms.html"
