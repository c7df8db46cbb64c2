#!/usr/bin/env bash
# The source entries the install script adds are derived from the machine's own
# package entries for its release; the scripts themselves name no host.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
apt=$(mktemp -d)
trap 'rm -rf "$apt"' EXIT
mkdir -p "$apt/sources.list.d"

cat > "$apt/sources.list" <<'LIST'
# a comment
deb [arch=amd64 signed-by=/k.gpg] http://mirror.invalid/debian bookworm main contrib
deb http://mirror.invalid/debian-security bookworm-security main
deb-src http://mirror.invalid/debian bookworm main
deb http://vendor.invalid/apt nodistro main
LIST
cat > "$apt/sources.list.d/other.list" <<'LIST'
deb http://mirror.invalid/debian bookworm-updates main
LIST
cat > "$apt/sources.list.d/release.sources" <<'SOURCES'
Types: deb
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /k.gpg

Types: deb
URIs: http://off.invalid/debian
Suites: bookworm
Components: main
Enabled: no
SOURCES
cat > "$apt/sources.list.d/vendor.sources" <<'SOURCES'
Types: deb
URIs: http://vendor.invalid/apt
Suites: nodistro
Components: main
SOURCES

failures=0
check() {
  local format=$1 expected=$2 got
  got=$("$root/scripts/apt-source-entries.sh" "$apt" bookworm "$format")
  if [ "$got" != "$expected" ]; then
    printf 'entries of format %s:\n%s\n--- expected ---\n%s\n' "$format" "$got" "$expected"
    failures=$((failures + 1))
  fi
}

check list "deb-src [arch=amd64 signed-by=/k.gpg] http://mirror.invalid/debian bookworm main contrib
deb-src http://mirror.invalid/debian-security bookworm-security main
deb-src http://mirror.invalid/debian bookworm-updates main"
check sources "Types: deb-src
URIs: http://mirror.invalid/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /k.gpg"

if grep -nE '[a-z]+://' "$root/scripts/install-deps.sh" "$root/scripts/apt-source-entries.sh"; then
  echo "the install scripts name a host"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
