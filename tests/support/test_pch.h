#pragma once
// The headers nearly every test program includes, compiled once for all of them
// (tests/CMakeLists.txt gives every test program this header as its precompiled
// header). A test still includes what it uses; this only saves parsing them again.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
