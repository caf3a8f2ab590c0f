#!/usr/bin/env bash
# Clones the committed HEAD of this repository into an empty temporary folder, with
# nothing beside it, and runs the README's two set-up commands there exactly as the
# README writes them: build and start the engine, then build and run every test.
# Then the Makefile build (JOBS jobs, default 2) and the last line of its bench.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)

# The first two indented lines of the README are the two commands.
mapfile -t commands < <(grep -m2 '^    [^ ]' "$repo/README.md" | sed 's/^    //')
if [ ${#commands[@]} -ne 2 ]; then
  echo "fresh clone: README.md does not start with two commands" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
git clone --quiet --no-checkout "$repo" "$root/velmoran"
git -C "$root/velmoran" checkout --quiet --detach "$commit"
cd "$root/velmoran"
echo "fresh clone of $commit in $root/velmoran"

# The first command ends in the engine's dialogue: it must answer a short one.
echo "\$ ${commands[0]}"
reply=$(printf 'uci\nisready\nquit\n' | bash -c "${commands[0]}" | tee >(cat >&2))
for expected in uciok readyok; do
  if ! grep -qx "$expected" <<<"$reply"; then
    echo "fresh clone: the engine did not answer $expected" >&2
    exit 1
  fi
done

echo "\$ ${commands[1]}"
bash -c "${commands[1]}"
echo "fresh clone: both commands succeeded"

# The build distributed testing frameworks run, and the bench line they read.
make -j"${JOBS:-2}" EXE=velmoran-make CXX=g++
last=$(./velmoran-make bench 4 | tail -n 1)
if ! [[ $last =~ [0-9]+\ nodes\ +[0-9]+\ nps$ ]]; then
  echo "fresh clone: bench ends in '$last', not in 'N nodes M nps'" >&2
  exit 1
fi
echo "fresh clone: make EXE=... CXX=g++ built an engine whose bench ends in: $last"
