/*
 * Turns "--name value" pairs into typed values in the caller's variables. Each factory returns a
 * ToolOption whose closure holds the target pointer, so the target must outlive the option.
 * parseToolArguments finds the option by name and runs its reader, which parses, checks and
 * stores.
 */
#include "arguments.h"

#include <cstdlib>
#include <cstring>

namespace {

std::vector<std::string> commaSeparated(const std::string& text) {
  std::vector<std::string> items;
  for (size_t begin = 0; begin <= text.size();) {
    // Without another comma, find gives npos and min cuts it to the text's end, so begin then
    // passes the end and stops the loop. Empty items are dropped: "a,,b" gives a and b.
    const size_t end = std::min(text.find(',', begin), text.size());
    if (end > begin) items.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return items;
}

}  // namespace

bool readNumber(const char* text, double min, double max, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  // Rejects empty text, trailing characters as in "10x", and NaN, which fails both comparisons.
  return end != text && *end == '\0' && *value >= min && *value <= max;
}

ToolOption textOption(const char* name, std::string* target) {
  return {name, [=](const char* text) {
            *target = text;
            return true;
          }};
}

ToolOption switchOption(const char* name, bool* target) {
  return {name, [=](const char* text) {
            const bool on = !std::strcmp(text, "1");
            *target = on;
            return on || !std::strcmp(text, "0");
          }};
}

ToolOption numberListOption(const char* name, double min, double max, std::vector<double>* target) {
  return {name, [=](const char* text) {
            std::vector<double> list;
            for (const std::string& item : commaSeparated(text)) {
              double value;
              // One bad item rejects the whole list and leaves the target as it was.
              if (!readNumber(item.c_str(), min, max, &value)) return false;
              list.push_back(value);
            }
            *target = list;
            return !list.empty();
          }};
}

ToolOption pathListOption(const char* name, std::vector<std::string>* target) {
  return {name, [=](const char* text) {
            *target = commaSeparated(text);
            return !target->empty();
          }};
}

bool parseToolArguments(int argc, char** argv, const std::vector<ToolOption>& options, std::string* error) {
  error->clear();
  for (int i = 1; i < argc; i += 2) {
    const char* name = argv[i];
    const ToolOption* option = nullptr;
    for (const ToolOption& o : options)
      if (!std::strcmp(o.name, name)) option = &o;
    if (!option) *error = std::string("unknown option ") + name;
    else if (i + 1 >= argc) *error = std::string("missing value after ") + name;
    else if (!option->read(argv[i + 1])) *error = std::string("bad value for ") + name + ": " + argv[i + 1];
    // Stops at the first error; targets of earlier pairs keep their new values.
    if (!error->empty()) return false;
  }
  return true;
}
