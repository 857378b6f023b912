# Cross-build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, which std::thread needs).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-toolchain.cmake
# Builds keelwick_core and keelwick-check.exe; the window needs Qt for Windows and stays out.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KEELWICK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KEELWICK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEELWICK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KEELWICK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KEELWICK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The .exe runs alone: the C++ runtime and winpthreads go into it instead of beside it as DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run the .exe files under Wine.
find_program(KEELWICK_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KEELWICK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KEELWICK_WINE})
endif()
