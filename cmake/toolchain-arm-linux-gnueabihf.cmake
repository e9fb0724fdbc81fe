# Cross build for 32-bit ARM with hard float (Debian's armhf) with Debian's
# cross compiler g++-arm-linux-gnueabihf. Programs built here run on this
# machine under qemu's user emulation (package qemu-user-static): ctest starts
# every test through it, and the tests start the programs through it too
# (KOVRAN_TEST_EMULATOR).
#   cmake -S . -B build-armhf -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KOV_TARGET_TRIPLET arm-linux-gnueabihf)

set(CMAKE_C_COMPILER ${KOV_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KOV_TARGET_TRIPLET}-g++)

# A 32-bit machine: file offsets and time stamps of 64 bits all the same
# (off_t, time_t; glibc 2.34 and later), for files past 2 GiB and times
# past 2038.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")

# The target's libraries and headers: the cross compiler's own tree, then
# Debian's multiarch directories of the target (libgtest-dev:armhf, ...).
set(CMAKE_FIND_ROOT_PATH /usr/${KOV_TARGET_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${KOV_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The dynamic loader and shared libraries of the target are found under -L.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm-static;-L;/usr/${KOV_TARGET_TRIPLET})
