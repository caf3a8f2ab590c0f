// Command lines as words: runs of blanks and tabs separate them, and the text around
// a line or a value is trimmed of them.
#pragma once

#include <algorithm>
#include <string_view>

inline constexpr std::string_view Blanks = " \t";

inline std::string_view trimBlanks(std::string_view text) {
  const size_t begin = text.find_first_not_of(Blanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(Blanks) - begin + 1);
}

// One word per call, empty at the end; rest keeps the text after the last word read.
struct Words {
  std::string_view rest;

  std::string_view next() {
    const size_t begin = std::min(rest.find_first_not_of(Blanks), rest.size());
    const size_t end = std::min(rest.find_first_of(Blanks, begin), rest.size());
    const std::string_view word = rest.substr(begin, end - begin);
    rest.remove_prefix(end);
    return word;
  }

  // The text after the last word read, as given but for its trimmed ends.
  std::string_view remainder() const { return trimBlanks(rest); }
};
