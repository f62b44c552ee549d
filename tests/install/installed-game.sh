#!/usr/bin/env bash
# The installed game: installs the build into a scratch DESTDIR (prefix /usr), checks the
# files a desktop needs are there and pass the desktop's validators, then starts the
# installed kovira from a folder outside the build, without KOVIRA_RES_DIR, for 600
# headless frames: it must find ../share/kovira, say so in its console copy, reach the
# title and exit 0. The DESTDIR is removed afterwards, whatever happened.
#   installed-game.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kovira-install-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "installed-game: $*" >&2
  exit 1
}

# Stripped, as a package installs it: a fraction of the disk the debug information takes.
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr --strip >/dev/null
usr="$scratch/root/usr"
id=com.kovira.Kovira

for file in bin/kovira share/kovira/model/songs.json share/applications/$id.desktop \
  share/metainfo/$id.metainfo.xml share/man/man6/kovira.6.gz share/doc/kovira/copyright \
  share/doc/kovira/changelog.gz; do
  [ -s "$usr/$file" ] || fail "not installed: /usr/$file"
done
[ -x "$usr/bin/kovira" ] || fail "/usr/bin/kovira is not executable"
[ ! -e "$usr/share/kovira/icons" ] || fail "the icons were installed with the resources too"
# Each icon is a PNG of its size: the width and height fields of its header.
for size in 48 64 128 256 512; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -s "$png" ] || fail "no ${size}px icon"
  header="$(od -An -tx1 -j12 -N12 "$png" | tr -d ' \n')"
  expected="$(printf '49484452%08x%08x' "$size" "$size")"
  [ "$header" = "$expected" ] || fail "$png is not a ${size}x${size} PNG (header $header)"
done
# Nothing but the game's own files under the prefix.
unexpected="$(cd "$usr" && find . -type f | grep -vE '^\./(bin/kovira|share/(kovira|applications|metainfo|icons/hicolor|man/man6|doc/kovira)/)' || true)"
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate refused the desktop entry"
grep -qx "Icon=$id" "$usr/share/applications/$id.desktop" || fail "the desktop entry names another icon"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$scratch/appstream.txt" ||
  fail "appstreamcli refused the metainfo: $(cat "$scratch/appstream.txt")"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo's release is not version $version"
zcat "$usr/share/man/man6/kovira.6.gz" | grep -q '^\.TH KOVIRA "6"' || fail "the manual page is not in section 6"
zcat "$usr/share/man/man6/kovira.6.gz" | grep -q -- 'resources' || fail "the manual page lacks the flags"

# The installed game, started from elsewhere.
mkdir -p "$scratch/work"
cd "$scratch/work"
[ "$(env -u KOVIRA_RES_DIR "$usr/bin/kovira" --version)" = "kovira $version" ] ||
  fail "kovira --version does not print kovira $version"
status=0
env -u KOVIRA_RES_DIR "$usr/bin/kovira" --headless --frames 600 --documents "$scratch/docs" \
  --console console.txt --trace trace.jsonl >stdout.txt 2>stderr.txt || status=$?
[ "$status" -eq 0 ] || fail "the installed game exited $status: $(cat stderr.txt)"
grep -qxF "kovira: resources $usr/share/kovira" console.txt ||
  fail "the console does not name $usr/share/kovira: $(head -5 console.txt)"
grep -qxF "kovira: ran 600 frames" console.txt || fail "the run did not reach its end"
grep -q '"phase":"ready".*"scene":"com.kovira.scene.title"' trace.jsonl || fail "the title never showed"
echo "installed-game: /usr/bin/kovira $version found /usr/share/kovira and reached the title"
