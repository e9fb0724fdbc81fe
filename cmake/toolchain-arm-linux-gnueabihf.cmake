# Cross build for 32-bit ARM with hard float (Debian's armhf) with Debian's
# cross compiler g++-arm-linux-gnueabihf; the programs run here under qemu's
# user emulation (qemu-user-static). `make build ARCH=armhf` uses it:
#   cmake -S . -B build-armhf -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake \
#     -DKOV_TARGET_ROOT=<where cmake/fetch_target_libs.sh unpacked ncurses>
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KOV_TARGET_TRIPLET arm-linux-gnueabihf)
set(KOV_QEMU qemu-arm-static)

# A 32-bit machine: file offsets and time stamps of 64 bits all the same
# (off_t, time_t; glibc 2.34 and later), for files past 2 GiB and times
# past 2038.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
