#!/usr/bin/env bash
# rebuild.sh end to end on small entries: a text set, a record set and a network are
# made once, their files removed, and rebuilt from a manifest with the same checksums;
# the record set's rebuild starts from a run stopped after its first games.
#   rebuild_test.sh BUILD_TOOLS_DIR    (holding datagen/ and trainer/)
set -euo pipefail
tools=$(cd "$1" && pwd)
script=$(cd "$(dirname "$0")" && pwd)/rebuild.sh
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/first" "$root/again/.rebuild"
ln -s "$tools/datagen/datagen" "$tools/datagen/datapack" "$tools/trainer/nnuetrain" "$root/bin/"

args="--nodes 300 --seed 5 --chess960 0.3 --progress 1000"
sum() { sha256sum "$1" | cut -d' ' -f1; }
state() { awk -v key="$2" '$1 == key { print $2 }' "$1"; }
# Plays a set into first/NAME and writes its manifest entry.
makeSet() {
  local name=$1 format=$2 extra=$3 games="" positions="" file
  "$root/bin/datagen" --out "$root/first/$name" $args $extra --workers 2 --games 6 >/dev/null
  for w in 00 01; do
    games="$games $(state "$root/first/$name/worker-$w.state" games)"
    positions="$positions $(state "$root/first/$name/worker-$w.state" positions)"
  done
  {
    echo "set $name"
    echo "engine HEAD"
    echo "flavour classic"
    echo "datagen $args $extra"
    echo "worker-games$games"
    echo "worker-positions$positions"
    echo "format $format"
    if [ "$format" = text ]; then
      cat "$root/first/$name"/worker-0{0,1}.txt >"$root/first/$name.txt"
      "$root/bin/datapack" "$root/first/$name.txt" "$root/first/$name.bin" >/dev/null
      echo "text $name.txt $(sum "$root/first/$name.txt")"
      echo "packer HEAD"
    else
      cat "$root/first/$name"/worker-0{0,1}.bin >"$root/first/$name.bin"
    fi
    echo "records $name.bin $(sum "$root/first/$name.bin")"
    echo
  } >>"$root/manifest.txt"
}
makeSet tiny-text text ""
makeSet tiny-records records "--records 1"
# The record set's files hold the same positions as the text set's.
cmp "$root/first/tiny-text.bin" "$root/first/tiny-records.bin"

train="--hidden 16 --buckets 2 --epochs 2 --batch 64 --threads 2 --valid-every 4"
# shellcheck disable=SC2086
"$root/bin/nnuetrain" --data "$root/first/tiny-text.bin" --out "$root/first/tiny.nnue" $train >/dev/null
{
  echo "net tiny-net"
  echo "trainer HEAD"
  echo "data tiny-text"
  echo "train $train"
  echo "file tiny.nnue $(sum "$root/first/tiny.nnue")"
} >>"$root/manifest.txt"

# A run stopped after two games: the rebuild goes on from there.
"$root/bin/datagen" --out "$root/again/.rebuild/tiny-records" $args --records 1 --workers 2 --games 2 >/dev/null
"$script" --data "$root/again" --manifest "$root/manifest.txt" --tools "$root/bin" tiny-records
"$script" --data "$root/again" --manifest "$root/manifest.txt" --tools "$root/bin" tiny-net
for file in tiny-text.txt tiny-text.bin tiny-records.bin; do
  cmp "$root/first/$file" "$root/again/$file"
done
cmp "$root/first/tiny.nnue" "$root/again/nets/tiny.nnue"
# Everything whole: nothing is done again.
"$script" --data "$root/again" --manifest "$root/manifest.txt" --tools "$root/bin" tiny-net | grep -q "is whole"
# A checksum that does not match fails.
sed -i 's/^file tiny.nnue .*/file tiny.nnue 0000/' "$root/manifest.txt"
if "$script" --data "$root/again" --manifest "$root/manifest.txt" --tools "$root/bin" tiny-net >/dev/null 2>&1; then
  echo "rebuild_test: a wrong checksum was accepted" >&2
  exit 1
fi
echo "rebuild_test: passed"
