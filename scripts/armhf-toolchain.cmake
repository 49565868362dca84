# Cross-build for the instrument's board (Cortex-A7, 32-bit ARM, hard float):
# Debian's arm-linux-gnueabihf compilers against an armhf sysroot made from
# Debian's armhf packages. scripts/cross-armhf.sh makes the sysroot and passes
# KESTA_ARMHF_SYSROOT and KESTA_HOST_PICGEN.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT KESTA_ARMHF_SYSROOT)
  message(FATAL_ERROR "KESTA_ARMHF_SYSROOT names no sysroot: build with scripts/cross-armhf.sh")
endif()
# try_compile projects read this file again: hand them the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTA_ARMHF_SYSROOT)
set(CMAKE_SYSROOT ${KESTA_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build machine's pkg-config, reading only the sysroot's .pc files.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")

# GCC's notes that the passing of some arguments changed in GCC 7.1: everything
# here, sysroot included, is built by GCC 12.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Test programs run under qemu-user (ctest in the armhf build folder), each in a
# PID namespace of its own: under qemu a QProcess child fails to start, and
# stopping it then signals pid -1, which outside a namespace is every process
# the user may signal. GoogleTest programs list their tests when ctest starts,
# not at build time, so the build itself never runs an ARM program.
set(CMAKE_CROSSCOMPILING_EMULATOR unshare --map-root-user --pid --fork --kill-child qemu-arm -L ${CMAKE_SYSROOT})
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
