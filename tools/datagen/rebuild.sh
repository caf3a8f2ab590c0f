#!/usr/bin/env bash
# Rebuilds a data set or a network of the manifest (tools/datagen/manifest.txt) bit for
# bit, in the data folder, from the engine commit it names; run again after a stop, it
# goes on where it stopped (datagen and nnuetrain resume themselves, finished files are
# kept once their checksums match).
#   tools/datagen/rebuild.sh --data DIR NAME [--manifest FILE] [--jobs N] [--tools DIR]
# --tools takes datagen, datapack and nnuetrain from a build folder instead of building
# each entry's commit (for a tree that is that commit).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
manifest=$repo/tools/datagen/manifest.txt
data="" name="" jobs=4 tools=""
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data=$2; shift 2 ;;
    --manifest) manifest=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    -*) echo "rebuild: unknown option $1" >&2; exit 2 ;;
    *) name=$1; shift ;;
  esac
done
if [ -z "$data" ] || [ -z "$name" ]; then
  sed -n '2,8s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
mkdir -p "$data/.rebuild"
data=$(cd "$data" && pwd)

# The value of key in entry (the words after the key on its line).
field() {
  awk -v entry="$1" -v key="$2" '
    /^#/ { next }
    NF == 0 { inside = 0; next }
    ($1 == "set" || $1 == "net") && NF == 2 { inside = ($2 == entry); next }
    inside && $1 == key { $1 = ""; sub(/^ /, ""); print; exit }' "$manifest"
}

kind=$(awk -v entry="$name" '($1 == "set" || $1 == "net") && $2 == entry { print $1; exit }' "$manifest")
if [ -z "$kind" ]; then
  echo "rebuild: no entry $name in $manifest" >&2
  exit 1
fi

# Whether file exists with the given checksum.
matches() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

# The folder of a tool built at commit with the flavour (and the network file compiled
# into the network flavour, if given): a clean copy of that commit's tree, built without
# profile-guided optimisation (the results do not depend on it).
toolFolder() {
  local commit=$1 flavour=$2 target=$3 evalfile=${4:-}
  if [ -n "$tools" ]; then
    echo "$tools"
    return
  fi
  local source=$data/.rebuild/source-$commit build=$data/.rebuild/build-$commit-$flavour
  [ -z "$evalfile" ] || build=$build-$(basename "$evalfile" .nnue)
  if [ ! -f "$source/CMakeLists.txt" ]; then
    rm -rf "$source.tmp" && mkdir -p "$source.tmp"
    git -C "$repo" archive "$commit" | tar -x -C "$source.tmp"
    mv "$source.tmp" "$source"
  fi
  local options=(-DCMAKE_BUILD_TYPE=Release -DVELMORAN_PGO_DEFAULT=OFF)
  [ "$flavour" = classic ] || options+=(-DVELMORAN_EVAL="$flavour")
  [ -z "$evalfile" ] || options+=(-DVELMORAN_EVALFILE="$evalfile")
  cmake -S "$source" -B "$build" "${options[@]}" >/dev/null
  cmake --build "$build" -j"$jobs" --target "$target" >/dev/null
  dirname "$(find "$build/tools" -name "$target" -type f -perm -u+x | head -n1)"
}

rebuildSet() {
  local set=$1 recordsFile recordsSum textSum="" net evalfile=""
  read -r recordsFile recordsSum <<<"$(field "$set" records)"
  if matches "$data/$recordsFile" "$recordsSum"; then
    echo "$set: $recordsFile is whole"
    return
  fi
  # A set played by the network flavour names the manifest's network it was built with.
  net=$(field "$set" evalfile)
  if [ -n "$net" ]; then
    rebuildNet "$net"
    evalfile=$data/nets/$(field "$net" file | cut -d' ' -f1)
  fi
  local commit flavour format args
  local -a lines games
  commit=$(field "$set" engine)
  flavour=$(field "$set" flavour)
  format=$(field "$set" format)
  args=$(field "$set" datagen)
  read -r -a lines <<<"$(field "$set" worker-positions)"
  read -r -a games <<<"$(field "$set" worker-games)"
  local workers=${#games[@]} most=0
  for g in "${games[@]}"; do [ "$g" -gt "$most" ] && most=$g; done
  local parts=$data/.rebuild/$set
  local joined=$data/$recordsFile
  [ "$format" = text ] && read -r joined textSum <<<"$(field "$set" text)" && joined=$data/$joined

  if ! { [ "$format" = text ] && matches "$joined" "$textSum"; }; then
    local datagen
    datagen=$(toolFolder "$commit" "$flavour" datagen "$evalfile")/datagen
    # Every worker plays at least its own count of games; each file is then cut to it.
    echo "$set: datagen $args --games $((workers * most)) in $parts"
    # shellcheck disable=SC2086
    "$datagen" --out "$parts" $args --workers "$workers" --games $((workers * most))
    local extension=txt
    [ "$format" = records ] && extension=bin
    : >"$joined.tmp"
    for ((w = 0; w < workers; w++)); do
      local file
      file=$(printf '%s/worker-%02d.%s' "$parts" "$w" "$extension")
      if [ "$format" = text ]; then
        head -n "${lines[$w]}" "$file" >>"$joined.tmp"
      else
        head -c $((lines[w] * 32)) "$file" >>"$joined.tmp"
      fi
    done
    mv "$joined.tmp" "$joined"
  fi
  if [ "$format" = text ]; then
    matches "$joined" "$textSum" || { echo "$set: $joined does not match its checksum" >&2; exit 1; }
    local datapack
    datapack=$(toolFolder "$(field "$set" packer)" classic datapack)/datapack
    "$datapack" "$joined" "$data/$recordsFile.tmp"
    mv "$data/$recordsFile.tmp" "$data/$recordsFile"
  fi
  matches "$data/$recordsFile" "$recordsSum" || { echo "$set: $recordsFile does not match its checksum" >&2; exit 1; }
  echo "$set: $recordsFile rebuilt"
}

rebuildNet() {
  local net=$1 file sum
  read -r file sum <<<"$(field "$net" file)"
  mkdir -p "$data/nets"
  if matches "$data/nets/$file" "$sum"; then
    echo "$net: $file is whole"
    return
  fi
  local inputs=()
  for set in $(field "$net" data); do
    rebuildSet "$set"
    inputs+=("$data/$(field "$set" records | cut -d' ' -f1)")
  done
  local nnuetrain list
  nnuetrain=$(toolFolder "$(field "$net" trainer)" classic nnuetrain)/nnuetrain
  list=$(IFS=,; echo "${inputs[*]}")
  # shellcheck disable=SC2046
  "$nnuetrain" --data "$list" --out "$data/nets/$file" --resume 1 $(field "$net" train)
  matches "$data/nets/$file" "$sum" || { echo "$net: $file does not match its checksum" >&2; exit 1; }
  echo "$net: $file rebuilt"
}

if [ "$kind" = set ]; then rebuildSet "$name"; else rebuildNet "$name"; fi
