# Cross toolchain: Windows x86 with mingw-w64 (posix threads). Compiled in CI, not run.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(WT_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
