#!/bin/sh
# Runs the command in a new network namespace whose only device is loopback.
if ! unshare -n true 2>/dev/null; then
  echo "cannot make a network namespace here: skipped"
  exit 77
fi
exec unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
