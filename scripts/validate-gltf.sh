#!/usr/bin/env bash
# Validates every .glb and .gltf in the given folders (or the given files) with
# the official glTF validator, pinned in tests/gltf/validator. Fails on any
# error or warning and prints every message.
#
#   scripts/validate-gltf.sh FOLDER_OR_FILE...
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 FOLDER_OR_FILE..." >&2
  exit 2
fi
validator="$(cd "$(dirname "$0")/../tests/gltf/validator" && pwd)"
(cd "${validator}" && npm ci --no-audit --no-fund --silent)
exec node "${validator}/validate.mjs" "$@"
