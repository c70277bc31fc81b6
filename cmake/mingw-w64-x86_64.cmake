# Cross build for 64-bit Windows with Debian's mingw-w64 compiler, the
# posix-threads variant (g++-mingw-w64-x86-64-posix), whose C++ runtime has
# std::thread and std::mutex; test programs run under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The C++, GCC and threads runtimes are linked statically into every DLL and
# program, so that they need nothing beside them but Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KVR_TARGET_TRIPLE x86_64-w64-mingw32)
set(KVR_TARGET_SYSROOT /usr/${KVR_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${KVR_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVR_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVR_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH ${KVR_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every library a DLL or program links is taken from its archive (the
# system DLLs' import libraries are archives too), so that no
# libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll is asked for.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -static")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -static")

# Wine runs the test programs: WINEPREFIX, when set, names its prefix (the
# CI script puts one under the build directory).
find_program(KVR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT KVR_WINE)
  find_program(KVR_WINE NAMES wine64 wine)
endif()
if(KVR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVR_WINE})
endif()
