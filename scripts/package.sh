#!/usr/bin/env bash
# Builds the game and makes its Debian package (CPack) in build/: kovira_<version>_amd64.deb,
# its dependencies worked out from the binary by dpkg-shlibdeps. Install it with
#   sudo apt-get install ./build/kovira_<version>_amd64.deb
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
cd "$build"
cpack -G DEB
