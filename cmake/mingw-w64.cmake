# Cross-compiling the Windows program on Linux with Debian's MinGW-w64 (64-bit):
#   cmake -S . -B build/windows/cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
# The -posix compilers, because GoogleTest needs std::mutex, which the -win32 ones lack. Everything
# is linked statically, so that velk.exe carries no MinGW DLL along: it needs only DLLs every
# Windows has. Built programs run under Wine when CMake or CTest has to run one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${VELK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${VELK_MINGW_PREFIX}-windres)

# VELK_MINGW_DEPS: where libraries cross-built for Windows are installed (scripts/windows.sh puts
# freeglut there); searched as the MinGW system directory is, and nothing from Linux is.
set(CMAKE_FIND_ROOT_PATH /usr/${VELK_MINGW_PREFIX} ${VELK_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VELK_WINE wine)
if(VELK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELK_WINE})
endif()
