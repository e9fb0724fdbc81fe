# What both cross builds share; the toolchain files set KOV_TARGET_TRIPLET
# and KOV_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KOV_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KOV_TARGET_TRIPLET}-g++)

# The target's libraries and headers: the cross compiler's own tree, and the
# target's ncurses unpacked from Debian's packages into KOV_TARGET_ROOT
# (cmake/fetch_target_libs.sh; `make build ARCH=...` does it). Never this
# machine's own libraries.
set(KOV_TARGET_ROOT "" CACHE PATH "Debian packages of the target unpacked here")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KOV_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/${KOV_TARGET_TRIPLET})
if(KOV_TARGET_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KOV_TARGET_ROOT})
  # ncursesw's linker script names libncursesw.so.6 and libtinfo, which sit
  # in lib/, not usr/lib/.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${KOV_TARGET_ROOT}/lib/${KOV_TARGET_TRIPLET} \
-Wl,-rpath-link,${KOV_TARGET_ROOT}/lib/${KOV_TARGET_TRIPLET}")
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${KOV_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator runs every program built here: ctest starts the tests through
# it, and the tests start the programs through it (KOVRAN_TEST_EMULATOR). It
# finds the target's dynamic loader and C library under -L, the unpacked
# libraries through the loader's search path.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${KOV_QEMU} -L /usr/${KOV_TARGET_TRIPLET})
if(KOV_TARGET_ROOT)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E
       "LD_LIBRARY_PATH=${KOV_TARGET_ROOT}/lib/${KOV_TARGET_TRIPLET}:${KOV_TARGET_ROOT}/usr/lib/${KOV_TARGET_TRIPLET}")
endif()

# pkg-config (which FindCurses asks) reads the target's .pc files, not this
# machine's.
if(KOV_TARGET_ROOT)
  set(ENV{PKG_CONFIG_LIBDIR} "${KOV_TARGET_ROOT}/usr/lib/${KOV_TARGET_TRIPLET}/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KOV_TARGET_ROOT}")
endif()
