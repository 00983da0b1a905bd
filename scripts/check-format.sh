#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format-14 makes of it. The
# version is pinned: other versions format the same file differently.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
