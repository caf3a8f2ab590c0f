// Helpers of the fuzz targets. The targets reuse the checks of the unit tests:
// assertions made outside a running test are recorded all the same, and the first
// failure aborts so that libFuzzer keeps the input that caused it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

inline void abortOnFailure() {
  if (::testing::Test::HasFailure()) std::abort();
}

// The fuzz input as text, cut at the first terminator as a C reader would see it.
inline std::string inputText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  return text.substr(0, text.find('\0'));
}
