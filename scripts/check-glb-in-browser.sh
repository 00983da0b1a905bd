#!/usr/bin/env bash
# Opens the GLB vintrax-update writes in a glTF reader it was not written
# against, three.js's (Debian's libjs-three) in headless chromium, and checks
# that the reader sees the scene the OBJ output holds: both drawn as flat
# silhouettes from the top and from the front, in one frame fitted to the OBJ,
# must not differ in a single pixel. A clone is a node that shares its
# source's mesh, so this checks where a reader puts every clone.
#
# The check checks itself: the same GLB with one clone moved by 1% of the
# scene, and with one clone's node removed (tests/gltf/browser/glb_fault.py
# plants both), must each differ. It fails on any console message but the few
# allowed below. Pixel for pixel is safe here, unlike for the page
# (scripts/check-page-in-browser.sh): both pictures come from the same
# browser in the same frame, flat and without antialiasing, so only where the
# triangles are can tell them apart.
#
# three.js's OBJ reader fans every face into triangles, so the OBJ must have
# only convex faces, as the example's boxes do.
#
#   scripts/check-glb-in-browser.sh [BUILD_DIR] [--picture FILE]
#
# BUILD_DIR (default build/default) holds bin/vintrax-update. --picture keeps a
# shaded picture of the example's GLB in FILE: that is how
# docs/robot_arms_glb.png is made.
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
browser=$(command -v chromium || true)
if [ -z "${browser}" ]; then
  echo "chromium is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
three=/usr/share/javascript/three
scripts=("${three}/build/three.min.js" "${three}/examples/js/loaders/GLTFLoader.js"
         "${three}/examples/js/loaders/OBJLoader.js")
for script in "${scripts[@]}"; do
  if [ ! -f "${script}" ]; then
    echo "${script} is missing: the package libjs-three is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

"${tool}" -q -o "${work}/example.glb" examples/robot_arms.obj
"${tool}" -q -o "${work}/example.obj" examples/robot_arms.obj
# The right arm is a clone the update rebuilt, and nothing else covers it
# from the top or the front (the spare lies on the arm itself).
for fault in move remove; do
  "${python}" tests/gltf/browser/glb_fault.py "${fault}" "vintrax[arm] right" \
    "${work}/example.glb" "${work}/${fault}.glb"
done

cp tests/gltf/browser/silhouettes.html "${scripts[@]}" "${work}/"
# The first GLB is the one drawn shaded for the picture.
{
  printf 'var inputs = {\n  obj: "%s",\n  glbs: [\n' "$(base64 -w 0 "${work}/example.obj")"
  for glb in example move remove; do
    printf '    ["%s", "%s"],\n' "${glb}" "$(base64 -w 0 "${work}/${glb}.glb")"
  done
  printf '  ]\n};\n'
} >"${work}/inputs.js"

# Offline, with its own profile, as the page's check runs it. WebGL without a
# GPU is SwiftShader's, through ANGLE. Debian's chromium 156 draws with fewer
# flags too, but not silently: without --enable-unsafe-swiftshader it warns on
# the console that falling back to software WebGL is deprecated (a fallback
# that is going away), and without --use-gl=angle --use-angle=swiftshader
# every readPixels warns of a GPU stall. The page does all its work before its
# load event; the virtual time only makes sure chromium waits for it.
log="${work}/chromium.log"
if ! timeout 180 "${browser}" --headless --no-sandbox --disable-dev-shm-usage \
    --user-data-dir="${work}/profile" --no-first-run --no-default-browser-check --disable-extensions \
    --disable-background-networking --disable-sync --host-resolver-rules="MAP * ~NOTFOUND" \
    --use-gl=angle --use-angle=swiftshader --enable-unsafe-swiftshader \
    --enable-logging=stderr --v=0 --virtual-time-budget=20000 \
    --dump-dom "file://${work}/silhouettes.html" >"${work}/dom.html" 2>"${log}"; then
  echo "chromium failed:"; tail -n 20 "${log}"
  exit 1
fi

failed=0
# The console lines allowed, each for a reason:
allowed=(
  # three.js's OBJ reader times every parse on the console, unasked.
  '"OBJLoader: [0-9.]+ ?ms"'
)
if grep -E ':CONSOLE[(:]' "${log}" | grep -vE "$(IFS='|'; echo "${allowed[*]}")"; then
  echo "the page wrote to the console (above)"; failed=1
fi

"${python}" - "${work}/dom.html" "${picture}" <<'EOF' || failed=1
import base64
import html
import re
import sys

dom = open(sys.argv[1], encoding="utf-8").read()
report = re.search(r'<pre id="report">(.*?)</pre>', dom, re.S)
lines = html.unescape(report[1]).splitlines() if report else []
print("\n".join(lines))
problems = ["the page reported an error (above)"] if any(line.startswith("error") for line in lines) else []
if "done" not in lines:
    problems.append("the page did not finish")
differing = {}
for line in lines:
    # The OBJ must show in each view: two empty pictures never differ.
    if match := re.fullmatch(r"obj (\w+): covers (\d+) of (\d+) px", line):
        if int(match[2]) * 100 < int(match[3]):
            problems.append(f"the OBJ covers less than 1% of the {match[1]} view")
    if match := re.fullmatch(r"glb (\w+): differs (.*)", line):
        differing[match[1]] = sum(int(count) for count in re.findall(r"(\d+) px", match[2]))
if sorted(differing) != ["example", "move", "remove"]:
    problems.append(f"the GLBs reported are {sorted(differing)}, not the example, move and remove")
if differing.get("example"):
    problems.append("the GLB is not the scene the OBJ holds")
problems += [f"the planted fault ({fault}) went unnoticed" for fault in ("move", "remove") if differing.get(fault) == 0]
picture = re.search(r'<img id="picture" src="data:image/png;base64,([^"]*)"', dom)
if sys.argv[2]:
    if picture:
        from PIL import Image
        import io
        Image.open(io.BytesIO(base64.b64decode(picture[1]))).convert("RGB").save(sys.argv[2], optimize=True)
    else:
        problems.append("the page drew no picture")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
EOF
if [ "${failed}" -ne 0 ]; then exit 1; fi
echo "the GLB draws as the OBJ does, pixel for pixel, and a moved and a removed clone are seen"
