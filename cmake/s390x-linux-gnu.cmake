# Cross build for s390x Linux, a big-endian machine, with Debian's
# g++-s390x-linux-gnu; test programs run under qemu-user.
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
#
# CMAKE_CROSSCOMPILING_EMULATOR makes ctest (and gtest_discover_tests) start
# every target program through qemu-s390x, which finds the target's dynamic
# loader and C/C++ runtime under /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(KVR_TARGET_TRIPLE s390x-linux-gnu)
set(KVR_TARGET_SYSROOT /usr/${KVR_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${KVR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KVR_TARGET_TRIPLE}-g++)

# Programs are the build machine's; libraries, headers and packages only the
# target's, so that nothing built for this machine is linked by mistake.
set(CMAKE_FIND_ROOT_PATH ${KVR_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KVR_QEMU_S390X NAMES qemu-s390x qemu-s390x-static)
if(KVR_QEMU_S390X)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVR_QEMU_S390X} -L ${KVR_TARGET_SYSROOT})
endif()
