#!/usr/bin/env bash
# Installs the Debian packages the engine builds and tests with, and fetches the
# Lua 5.1 sources that are compiled into the engine. Quick when all is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config git dpkg-dev ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libsdl2-dev libglew-dev libgl1-mesa-dri libgl1-mesa-dev
  libcurl4-openssl-dev libssl-dev libsqlite3-dev
  lua-socket-dev lua-filesystem-dev lua-sql-sqlite3-dev lua-curl-dev
  xvfb xauth xdotool x11-utils zip unzip imagemagick gettext python3 time
  libevent-dev
  libprotobuf-dev
  protobuf-compiler
  python3-protobuf
  iproute2
  util-linux
  libdeflate-dev
  sox
  libpng-dev
  libjpeg-dev
  libsndfile1-dev
  libjansson-dev
  libtinyxml-dev
  openssl
  locales
  fonts-dejavu-core
  libmpg123-dev
  lame
  x11-xserver-utils
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

has_source_entry() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}

add_source_entry() {
  local codename added=0 entries format
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  for format in list sources; do
    entries=$("$root/scripts/apt-source-entries.sh" /etc/apt "$codename" "$format")
    [ -n "$entries" ] || continue
    "${sudo_cmd[@]}" tee "/etc/apt/sources.list.d/rira-src.$format" >/dev/null <<<"$entries"
    added=1
  done
  if [ "$added" -eq 0 ]; then
    echo "No package entries for this release to derive source entries from." >&2
    return 1
  fi
}

lua_dir="$root/third_party/lua5.1"
need_update=0
[ ${#missing[@]} -eq 0 ] || need_update=1
if [ ! -f "$lua_dir/src/lua.h" ] && ! has_source_entry; then
  add_source_entry
  need_update=1
fi

if [ "$need_update" -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

if [ ! -f "$lua_dir/src/lua.h" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source -q lua5.1 >/dev/null 2>&1 || apt-get source lua5.1)
  mkdir -p "$root/third_party"
  rm -rf "$lua_dir"
  mv "$tmp"/lua5.1-*/ "$lua_dir"
  rm -rf "$tmp"
fi
