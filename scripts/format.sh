#!/usr/bin/env bash
# Formats every C++ file git tracks with the committed .clang-format, using clang-format-14
# (the output differs between versions, so no other one is taken).
#   bash scripts/format.sh           rewrites the files that differ
#   bash scripts/format.sh --check   changes nothing; lists the files that differ and fails if any do
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
tool="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$tool" >/dev/null; then
  echo "format: $tool not found (bash scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c')
if [ "${1:-}" = --check ]; then
  differ=()
  for f in "${files[@]}"; do
    "$tool" --style=file "$f" | cmp -s - "$f" || differ+=("$f")
  done
  if [ ${#differ[@]} -gt 0 ]; then
    printf 'format: %s differs from .clang-format\n' "${differ[@]}" >&2
    echo "format: ${#differ[@]} file(s) differ; bash scripts/format.sh rewrites them" >&2
    exit 1
  fi
  echo "format: all ${#files[@]} files match .clang-format"
else
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$tool" --style=file -i
fi
