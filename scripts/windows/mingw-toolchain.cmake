# Cross-compiles for 64-bit Windows with MinGW-w64 (POSIX threads) against
# the kit of scripts/windows/kit.sh: -DOVD_WINKIT=<kit folder>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Try-compiles see the kit too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVD_WINKIT)
if(NOT OVD_WINKIT)
    message(FATAL_ERROR "Name the Windows kit: -DOVD_WINKIT=$(scripts/windows/kit.sh --find)")
endif()

set(CMAKE_FIND_ROOT_PATH "${OVD_WINKIT}" "${OVD_WINKIT}/qt" /usr/x86_64-w64-mingw32)
set(CMAKE_PREFIX_PATH "${OVD_WINKIT}/qt")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs each test .exe through Wine, its log shown.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-qtest.sh)

# Everything linked in: the .exe needs no DLL beside it, only Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Without symbols, as installed programs are.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
