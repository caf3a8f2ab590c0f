#!/usr/bin/env bash
# Formats the tracked C++ sources with .clang-format; --check only reports the files
# that are not formatted and fails if there are any. Generated files (those that say
# "do not edit by hand" in their first lines) are left as their generator wrote them:
# some are checked byte for byte against their generator's output.
set -euo pipefail
cd "$(dirname "$0")/.."

# One formatter version for everyone: another version formats some lines differently.
wanted=14
formatter=${CLANG_FORMAT:-clang-format-$wanted}
if ! command -v "$formatter" >/dev/null; then
  echo "format.sh: $formatter not found (Debian package clang-format-$wanted)" >&2
  exit 2
fi
if ! "$formatter" --version | grep -q "version $wanted\."; then
  echo "format.sh: $formatter is not version $wanted: $("$formatter" --version)" >&2
  exit 2
fi

files=()
while IFS= read -r file; do
  head -n 3 "$file" | grep -qi "do not edit by hand" || files+=("$file")
done < <(git ls-files '*.cpp' '*.h')

case "${1:-}" in
  --check)
    unformatted=0
    for file in "${files[@]}"; do
      if ! "$formatter" --style=file "$file" | cmp -s "$file" -; then
        echo "$file"
        unformatted=1
      fi
    done
    if [ "$unformatted" = 1 ]; then
      echo "format.sh: the files above are not formatted; run tools/format.sh" >&2
      exit 1
    fi
    ;;
  "") "$formatter" --style=file -i "${files[@]}" ;;
  *)
    echo "usage: tools/format.sh [--check]" >&2
    exit 2
    ;;
esac
