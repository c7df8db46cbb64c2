#!/usr/bin/env bash
# Prints source-package entries that mirror the machine's own package entries
# for its release's suites, so sources come from wherever its packages come from.
# Usage: apt-source-entries.sh <apt folder> <release codename> list|sources
#   list     one-line entries of sources.list and sources.list.d/*.list
#   sources  stanzas of sources.list.d/*.sources
set -euo pipefail
apt_dir=$1 release=$2 format=$3
[ -n "$release" ] || exit 0

files=()
if [ "$format" = list ]; then
  [ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
  for f in "$apt_dir"/sources.list.d/*.list; do [ -f "$f" ] && files+=("$f"); done
else
  for f in "$apt_dir"/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ "$format" = list ]; then
  # deb [options] uri suite components...
  awk -v release="$release" '
    $1 == "deb" {
      field = 2
      if ($2 ~ /^\[/) { while (field <= NF && $field !~ /\]$/) field++; field++ }
      if (index($(field + 1), release) == 1) { sub(/^deb/, "deb-src"); print }
    }' "${files[@]}"
else
  awk -v release="$release" '
    function flush() {
      if (binary && ours && enabled) printf "%s\n", body
      body = ""; binary = 0; ours = 0; enabled = 1
    }
    FNR == 1 { flush() }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { binary = $0 ~ /[ \t]deb([ \t]|$)/; body = body "Types: deb-src\n"; next }
    /^Suites:/ { for (i = 2; i <= NF; i++) if (index($i, release) == 1) ours = 1 }
    /^Enabled:[ \t]*no/ { enabled = 0 }
    { body = body $0 "\n" }
    END { flush() }' "${files[@]}"
fi
