#!/usr/bin/env bash
# Builds the tests with clang and ThreadSanitizer (CMake preset "tsan", in build-tsan/)
# and runs those whose code uses threads: the audio device, mixer and streams, the
# downloads and the loopback servers the network tests talk to, and the credential
# store with the Dropbox client and its loopback listener. The assets are those of the normal build (build/res),
# so run scripts/build.sh (or scripts/test.sh) first. Extra arguments go to ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
tsan="${TSAN_BUILD_DIR:-$here/build-tsan}"
if [ ! -d "$build/res/model" ]; then
  echo "test-thread: no built resources in $build/res; run scripts/build.sh first" >&2
  exit 1
fi
threaded='(^|/)(AudioChannels|AudioTest|MixerTest|EitherKind|Decoder|SplitMp3|StartupSound|Downloads|ChartDownload'
threaded+='|MoreOverlay|MoreGamesMenu|SpeakTest|FacebookConnect|CredentialStore|Dropbox|DropboxRun|LoopbackRedirect)\.'
cmake --preset tsan -S "$here" -B "$tsan" -DKOVIRA_SHARED_RES="$build/res" >/dev/null
cmake --build "$tsan" -j "$(nproc)" --target kovira kovira_tests
cd "$tsan"
ctest --output-on-failure -j "$(nproc)" --timeout 900 -R "$threaded" "$@"
