#!/usr/bin/env bash
# Installs what the engine needs, builds it and runs the sample game.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target quillmoor
cd sample
# Without a display the sample runs on a virtual one for a few seconds, and
# plays its sounds to no device.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QUILLMOOR_SAMPLE_SECONDS=${QUILLMOOR_SAMPLE_SECONDS:-10} RIRA_UNATTENDED=1
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ../build/quillmoor "$@"
fi
exec ../build/quillmoor "$@"
