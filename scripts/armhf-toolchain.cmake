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

# Our own code is built for the board's CPU, the dual-core Cortex-A7 (NEON with
# VFPv4, hard float); KESTA_ARMHF_CPU=baseline keeps Debian's armhf baseline
# (ARMv7 with VFPv3-D16, what Debian's own libraries are built for, and they
# stay so either way). The flags seed CMAKE_<LANG>_FLAGS when the build folder
# is configured first: cross-armhf.sh configures anew when the choice changes.
set(KESTA_ARMHF_CPU cortex-a7 CACHE STRING "CPU our code is built for: cortex-a7 (the board) or baseline (Debian armhf)")
set_property(CACHE KESTA_ARMHF_CPU PROPERTY STRINGS cortex-a7 baseline)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTA_ARMHF_CPU)
if(KESTA_ARMHF_CPU STREQUAL "cortex-a7")
  set(kesta_cpu_flags "-mcpu=cortex-a7 -mfpu=neon-vfpv4 -mfloat-abi=hard")
elseif(KESTA_ARMHF_CPU STREQUAL "baseline")
  set(kesta_cpu_flags "")
else()
  message(FATAL_ERROR "KESTA_ARMHF_CPU is cortex-a7 or baseline, not ${KESTA_ARMHF_CPU}")
endif()
set(CMAKE_C_FLAGS_INIT "${kesta_cpu_flags}")
# -Wno-psabi: GCC's notes that the passing of some arguments changed in GCC 7.1:
# everything here, sysroot included, is built by GCC 12.
set(CMAKE_CXX_FLAGS_INIT "${kesta_cpu_flags} -Wno-psabi")

# Test programs run under qemu-user (ctest in the armhf build folder), each in a
# PID namespace of its own: under qemu a QProcess child fails to start, and
# stopping it then signals pid -1, which outside a namespace is every process
# the user may signal. GoogleTest programs list their tests when ctest starts,
# not at build time, so the build itself never runs an ARM program.
# qemu emulates the board's Cortex-A7: an instruction the board lacks stops the
# test there too (qemu's default CPU has every feature).
set(CMAKE_CROSSCOMPILING_EMULATOR unshare --map-root-user --pid --fork --kill-child qemu-arm -cpu cortex-a7
    -L ${CMAKE_SYSROOT})
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
