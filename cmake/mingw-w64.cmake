# Cross-building the Windows program on Debian with MinGW-w64 (64 bit, POSIX threads, so
# std::thread and std::mutex are there). The programs built run here under wine64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DBOOST_ROOT=build-win/boost/usr
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
set(CMAKE_AR ${mingw_prefix}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${mingw_prefix}-gcc-ranlib-posix CACHE FILEPATH "archive indexer")

# Libraries and headers come from the cross tree (and from the folder BOOST_ROOT names);
# programs such as the generators run from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# BOOST_ROOT lies outside the cross tree: let find_package look there as well.
if(BOOST_ROOT)
    list(APPEND CMAKE_FIND_ROOT_PATH ${BOOST_ROOT})
endif()

# The 64-bit loader is not on PATH on Debian; ctest, the test discovery and try_run start
# the programs with it, in a Wine prefix of the build folder's own (never ~/.wine), quietly.
if(NOT MORVANE_WINEPREFIX)
    set(MORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${MORVANE_WINEPREFIX} WINEDEBUG=-all
    /usr/lib/wine/wine64)

# One .exe with no DLLs beside it: the compiler's own run-time libraries linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Unicode-free Win32 API on purpose: the program holds its text in the narrow code page.
# Windows 7 and later.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
