# The part of the mingw-w64 cross toolchains that is the same for every target:
# included by each toolchain file after it has set CMAKE_SYSTEM_PROCESSOR and
# WT_TRIPLE (the target's triple).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${WT_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WT_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${WT_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${WT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
