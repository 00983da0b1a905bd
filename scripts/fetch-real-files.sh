#!/usr/bin/env bash
# Fetches OBJ files nobody on this project wrote, from Debian's data packages,
# into a folder (default: build/real-files), for scripts/survey-real-files.py.
# Nothing is installed: the packages are downloaded and unpacked.
set -euo pipefail
dest=${1:-build/real-files}
mkdir -p "${dest}/.debs"
cd "${dest}/.debs"
apt-get download assimp-testmodels glmark2-data sweethome3d-furniture trigger-rally-data minetest-data cura \
  minetest-mod-homedecor minetest-mod-pipeworks minetest-mod-mesecons
cd ..
for deb in .debs/*.deb; do
  package=$(dpkg-deb -f "${deb}" Package)
  mkdir -p "${package}"
  dpkg -x "${deb}" "${package}"
done
# Two packages keep their models in zip files; only the OBJ members are taken.
# (unzip makes only the last folder of -d.)
mkdir -p sweethome3d-furniture/unzipped
for zip in sweethome3d-furniture/usr/share/sweethome3d/furniture/*.sh3f; do
  unzip -q -o -C "${zip}" '*.obj' -d "sweethome3d-furniture/unzipped/$(basename "${zip}" .sh3f)" || true
done
unzip -q -o -C trigger-rally-data/usr/share/games/trigger-rally/data.zip '*.obj' -d trigger-rally-data/unzipped || true
find . -name '*.obj' | wc -l
