// The command line of the offline tools: "--name value" pairs, every value checked.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

// One option: its name ("--threads") and what reads its value, false for a bad one.
struct ToolOption {
  const char* name;
  std::function<bool(const char* value)> read;
};

// A number written in full ("10", "0.5", "1e6") within [min, max].
bool readNumber(const char* text, double min, double max, double* value);

// Integer targets take only whole numbers.
template <typename T>
ToolOption numberOption(const char* name, double min, double max, T* target) {
  return {name, [=](const char* text) {
            double value;
            if (!readNumber(text, min, max, &value)) return false;
            if (std::is_integral_v<T> && value != std::floor(value)) return false;
            *target = static_cast<T>(value);
            return true;
          }};
}

ToolOption textOption(const char* name, std::string* target);
// 0 or 1.
ToolOption switchOption(const char* name, bool* target);
// A comma-separated list of at least one number, each within [min, max].
ToolOption numberListOption(const char* name, double min, double max, std::vector<double>* target);
// A comma-separated list of at least one file.
ToolOption pathListOption(const char* name, std::vector<std::string>* target);

// Reads argv[1 ..] as pairs; false with a message for an unknown option or a missing or bad value.
bool parseToolArguments(int argc, char** argv, const std::vector<ToolOption>& options, std::string* error);
