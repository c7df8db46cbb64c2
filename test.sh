#!/usr/bin/env bash
# Installs what the engine needs, builds it and runs every test: first the
# normal build, then the build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
run_tests() {
  local dir=$1
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    env SDL_AUDIODRIVER=dummy RIRA_UNATTENDED=1 QUILLMOOR_SETTINGS_DIR="$PWD/$dir/settings" \
        LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
run_tests build

if [ "${RIRA_SKIP_SANITIZERS:-0}" != 1 ]; then
  # The threaded parts under ThreadSanitizer: the debugger's network thread, the
  # event system's bank loader, the game layer's loads on the IO thread and the
  # characters' and particle effects' jobs on the thread pool. Only their tests are built so.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DRIRA_SANITIZE_THREAD=ON -DRIRA_BUILD_BENCHMARKS=OFF
  cmake --build build-tsan -j "$jobs" --target kx2hb_network_tests soundevents_loader_tests game_tests kxeffects_tests
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R '^(DebuggerNetworkTest\.|SoundBankLoaderTest\.|KXRigDataTest\.ManyParallelLoads|KXDynamicMeshTest\.CrowdsEndAlike|EffectsTest\.EightyInfiniteEffects)'

  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRIRA_SANITIZE=ON -DRIRA_BUILD_BENCHMARKS=OFF
  cmake --build build-sanitize -j "$jobs"
  run_tests build-sanitize
fi
