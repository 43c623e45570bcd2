# Cross toolchain: Windows x64 with mingw-w64 (posix threads), run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(WT_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
