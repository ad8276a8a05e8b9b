#!/bin/bash
# Builds every gauge module into dist/ and the stand-in panel host, then
# renders dist/panel.png, all five gauges on one panel, with the host. The
# tests are ./test.sh's. Installs what is missing first (as root), or says
# what is needed.
set -euo pipefail
cd "$(dirname "$0")"
step_start=$SECONDS
took() { echo "build.sh: $1 took $((SECONDS - step_start)) s"; step_start=$SECONDS; }

tools/ensure-packages cmake make python3 g++-mingw-w64-i686 googletest libstb-dev nlohmann-json3-dev libboost-dev libcli11-dev libtomlplusplus-dev ninja-build
tools/ensure-wine-runner
took "packages"

# OPG_WINE_MODE=vm tries the emulated 32-bit machine where Wine could run
# here (README, "Where the tests run").
# Ninja where it is there: it starts a one-file rebuild at once, where make
# walks every target first. A build folder made with the other generator is
# configured again from scratch (CMake cannot switch one in place).
generator=$(command -v ninja > /dev/null && echo Ninja || echo "Unix Makefiles")
made_with=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' build/CMakeCache.txt 2> /dev/null || true)
if [ -n "$made_with" ] && [ "$made_with" != "$generator" ]; then
    echo "build.sh: build/ was made for $made_with; configuring it again for $generator"
    rm -rf build/CMakeCache.txt build/CMakeFiles
fi
# The targets and their sources, for `panelhost live --build` (CMake's file
# API answers a query left before configuring).
mkdir -p build/.cmake/api/v1/query && touch build/.cmake/api/v1/query/codemodel-v2
cmake -S . -B build -G "$generator" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
    ${OPG_WINE_MODE:+-DOPG_WINE_MODE=$OPG_WINE_MODE}
took "configuring"
# Where the tests and the tool run in the emulated 32-bit machine, its
# image (built once) is made while the code compiles.
image_builder=
if grep -q '^if \[ "vm" = native \]' build/wine-run; then
    echo "Building the 32-bit machine's image alongside the code (build/winevm-image.log)"
    tools/winevm/build-image > build/winevm-image.log 2>&1 &
    image_builder=$!
fi
# The modules and the tool; ./test.sh builds the tests.
cmake --build build -j"$(nproc)" --target modules_and_tool
took "compiling"
if [ -n "$image_builder" ]; then
    wait "$image_builder" || { tail -n 20 build/winevm-image.log >&2; exit 1; }
    grep '^build-image:' build/winevm-image.log || true
    took "waiting for the machine's image"
fi

echo
echo "Gauge modules, ready for the simulator's Gauges folder:"
for module in dist/*.gau; do
    printf '  %s (%s bytes)\n' "$PWD/$module" "$(stat -c %s "$module")"
done

# The default panel, in a sensible state: 185 km/h, 100 degrees C, both
# radios tuned (ADF 0345.2, COM 122.70), the ADF lamp lit, the switch up.
./panelhost panel panels/default.cfg --gauges dist -o dist/panel.png \
    --set 0x3D=100 --set 0x92=600 --set 0x10=0x0345 --set 0x12=0x0012 --set 0x15=1 \
    --set 0x17=0x2270 --click 494,398
took "rendering the panel"
echo "The five gauges on one panel: $PWD/dist/panel.png"

# The release for simulator users (cmake/Release.cmake): the modules,
# panelhost.exe, the default panel and a README.txt in one zip.
# CPack itself, on what was built above: the `package` target would build
# every test program first.
(cd build && cpack --config CPackConfig.cmake) > build/package.log 2>&1 || { tail -n 20 build/package.log >&2; exit 1; }
took "packing the release"
echo "The release, to unzip anywhere on Windows: $(cat build/release/archive-name)"
