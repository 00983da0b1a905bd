#!/usr/bin/env bash
# Opens the pages vintrax-update --html writes in a real browser, as a reviewer
# does: Debian's chromium, headless and offline, loads the page of the example
# scene and the page of a run over generated scenes. It fails on any console
# message (a reference to anything outside the page breaks its content
# security policy and shows there, as does a script error), and checks the
# picture coarsely: a screenshot must show the source and clone colours. Never
# pixel by pixel: every browser update draws a little differently.
#
#   scripts/check-page-in-browser.sh [BUILD_DIR] [--picture FILE]
#
# BUILD_DIR (default build/default) holds bin/vintrax-update and
# bin/scene_generator. --picture keeps the example's screenshot in FILE: that
# is how docs/robot_arms_page.png is made.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/default
picture=""
while [ $# -gt 0 ]; do
  case "$1" in
    --picture) picture=$2; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
tool=$(realpath "${build}/bin/vintrax-update")
generator=$(realpath "${build}/bin/scene_generator")
browser=$(command -v chromium || true)
if [ -z "${browser}" ]; then
  echo "chromium is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Debian's Pillow, whichever python3 comes first on the PATH.
python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

"${tool}" -q --html "${work}/example.html" -o "${work}/example.obj" examples/robot_arms.obj
mkdir "${work}/generated"
(cd "${work}/generated" && "${generator}")
# --check finds clones out of date there: exit status 1.
status=0
(cd "${work}/generated" && "${tool}" -q --check --html ../generated.html ./*.obj) || status=$?
if [ "${status}" -ne 1 ]; then
  echo "vintrax-update --check on the generated scenes: exit status ${status}, expected 1" >&2
  exit 1
fi

failed=0
for page in example generated; do
  # Its own profile, no first-run work, nothing fetched in the background, and
  # no name resolves: the page must need nothing beyond itself.
  log="${work}/${page}.log"
  if ! timeout 180 "${browser}" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
      --user-data-dir="${work}/profile" --no-first-run --no-default-browser-check --disable-extensions \
      --disable-background-networking --disable-sync --host-resolver-rules="MAP * ~NOTFOUND" \
      --enable-logging=stderr --v=0 --hide-scrollbars --window-size=1200,1600 \
      --screenshot="${work}/${page}.png" "file://${work}/${page}.html" 2>"${log}"; then
    echo "=== ${page}: chromium failed"; tail -n 20 "${log}"; failed=1; continue
  fi
  if grep -E ':CONSOLE[(:]|Content Security Policy' "${log}"; then
    echo "=== ${page}: the page wrote to the console (above)"; failed=1
  fi
  # The legend at the top shows every colour too: only the part below it counts.
  if ! "${python}" - "${work}/${page}.png" <<'EOF'
import sys
from PIL import Image

image = Image.open(sys.argv[1]).convert("RGB")
drawing = image.crop((0, 220, image.width, image.height))
colours = drawing.getcolors(maxcolors=1 << 24)

def near(target, tolerance=40):
    return sum(n for n, rgb in colours if all(abs(c - t) <= tolerance for c, t in zip(rgb, target)))

found = {"source blue": near((0x00, 0x72, 0xB2)), "clone orange": near((0xE6, 0x9F, 0x00))}
print(sys.argv[1].rsplit("/", 1)[-1], ", ".join(f"{name}: {count} px" for name, count in found.items()))
sys.exit(0 if all(count >= 20 for count in found.values()) else 1)
EOF
  then
    echo "=== ${page}: the screenshot lacks the source or the clone colour"; failed=1
  fi
done
if [ -n "${picture}" ]; then
  # Without the empty part of the window below the page.
  "${python}" - "${work}/example.png" "${picture}" <<'EOF'
import sys
from PIL import Image, ImageOps

image = Image.open(sys.argv[1]).convert("RGB")
box = ImageOps.invert(image).getbbox()
image.crop((0, 0, image.width, min(image.height, box[3] + 20))).save(sys.argv[2], optimize=True)
EOF
fi
if [ "${failed}" -ne 0 ]; then exit 1; fi
echo "the pages load without a console message and show the source and clone colours"
