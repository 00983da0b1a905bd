#!/usr/bin/env bash
# Reads the library search path (RUNPATH, and RPATH should one appear) of
# every ELF file in the given build folders and fails on any element that is
# empty or relative: the loader takes those from the folder a program is run
# in, so whoever puts a library there (a shared folder, a download) would have
# its code run. Only absolute elements and ones from $ORIGIN pass.
#
#   bash scripts/check-runpath.sh BUILD_FOLDER...
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 BUILD_FOLDER..." >&2
  exit 2
fi
bad=0
checked=0
for folder in "$@"; do
  if [ ! -d "${folder}" ]; then
    echo "${folder}: no such folder" >&2
    exit 2
  fi
  while IFS= read -r -d '' file; do
    [ "$(head -c 4 "${file}" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    checked=$((checked + 1))
    while IFS= read -r line; do
      kind=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*/\1/p' <<<"${line}")
      path=$(sed -n 's/.*path: \[\(.*\)\]$/\1/p' <<<"${line}")
      # Splitting on ':' with the text's end marked keeps a trailing empty element.
      IFS=: read -r -a elements <<<"${path}:end"
      unset 'elements[${#elements[@]}-1]'
      for element in "${elements[@]}"; do
        case "${element}" in
          /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
          *)
            echo "${file}: ${kind} [${path}] has the element '${element}'"
            bad=1
            ;;
        esac
      done
    done < <(readelf -d "${file}" 2>/dev/null | grep -E '\((RUNPATH|RPATH)\)' || true)
  done < <(find "${folder}" -type f -size +3c -print0)
done
if [ "${bad}" -ne 0 ]; then
  echo "an empty or relative library search path: a program would load libraries from the folder it runs in"
  exit 1
fi
echo "runpath: ${checked} ELF files in $*, every search path absolute or from \$ORIGIN"
