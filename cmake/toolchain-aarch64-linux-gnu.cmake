# Cross build for 64-bit ARM (Debian's arm64) with Debian's cross compiler
# g++-aarch64-linux-gnu. Programs built here run on this machine under qemu's
# user emulation (package qemu-user-static): ctest starts every test through
# it, and the tests start the programs through it too (KOVRAN_TEST_EMULATOR).
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KOV_TARGET_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${KOV_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KOV_TARGET_TRIPLET}-g++)

# The target's libraries and headers: the cross compiler's own tree, then
# Debian's multiarch directories of the target (libgtest-dev:arm64, ...).
set(CMAKE_FIND_ROOT_PATH /usr/${KOV_TARGET_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${KOV_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The dynamic loader and shared libraries of the target are found under -L.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static;-L;/usr/${KOV_TARGET_TRIPLET})
