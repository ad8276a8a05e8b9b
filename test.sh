#!/bin/bash
# Builds everything, the tests too, and runs the whole test suite under Wine through CTest.
# Installs what is missing first (as root), or says what is needed. Where
# this processor cannot run 32-bit code, the Windows test programs run in a
# 32-bit test machine (tools/winevm), built on first use.
set -euo pipefail
cd "$(dirname "$0")"

# The live panel's page tests: Node.js, npm and Chromium from Debian, and
# playwright-core at the version its lock file pins.
command -v node > /dev/null || tools/ensure-packages nodejs
command -v npm > /dev/null || tools/ensure-packages npm
tools/ensure-packages chromium
(cd tests/live && npm ci --no-audit --no-fund --loglevel=error)
# Where the tool runs in the emulated machine, the panel is rendered in the
# tests' own (CTest's, build/winevm), which then stays up for the tests, and
# the tool's own machine, if it is up without a job, is powered off: an idle
# machine takes about a fifth of a processor here.
PANELHOST_VM_STATE=$PWD/build/winevm ./build.sh
tools/winevm/stop --if-idle build/panelhost-vm
# The test programs and the tests' own modules.
cmake --build build -j"$(nproc)"
tools/ensure-packages clang libclang-rt-14-dev
tools/ensure-wine-runner
ctest --test-dir build -j2 --output-on-failure
