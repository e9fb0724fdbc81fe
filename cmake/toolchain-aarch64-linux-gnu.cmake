# Cross build for 64-bit ARM (Debian's arm64) with Debian's cross compiler
# g++-aarch64-linux-gnu; the programs run here under qemu's user emulation
# (qemu-user-static). `make build ARCH=arm64` uses it:
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake \
#     -DKOV_TARGET_ROOT=<where cmake/fetch_target_libs.sh unpacked ncurses>
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KOV_TARGET_TRIPLET aarch64-linux-gnu)
set(KOV_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
