/*
 * Builds the twin purely as text, without setting up a board. A FEN is split at white space, its
 * placement, castling and en passant fields are rewritten separately, and the pieces are joined
 * again; a labelled line is first checked and then has its FEN passed through the same path.
 */
#include "flip.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

char swapCase(char c) {
  return std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                     : static_cast<char>(std::toupper(c));
}

// Reversing the order of the ranks mirrors the board and leaves the files alone. Digits pass
// through swapCase unchanged, so "8/P7" becomes "p7/8".
std::string flipPlacement(const std::string& placement) {
  std::vector<std::string> ranks;
  std::stringstream in(placement);
  for (std::string rank; std::getline(in, rank, '/');) ranks.push_back(rank);
  std::string out;
  for (auto rank = ranks.rbegin(); rank != ranks.rend(); ++rank) {
    if (!out.empty()) out += '/';
    for (char c : *rank) out += swapCase(c);
  }
  return out;
}

// White's rights first, so that flipping twice gives the text back.
std::string flipCastling(const std::string& rights) {
  if (rights == "-") return rights;
  std::string white, black;
  // Sorting goes by the letter after the swap: "KQk" becomes "Kkq".
  for (char c : rights) (std::isupper(static_cast<unsigned char>(swapCase(c))) ? white : black) += swapCase(c);
  return white + black;
}

std::string flipSquare(std::string square) {
  // Reflects the rank digit, so e3 becomes e6; "-" fails the size test and stays.
  if (square.size() == 2 && square[1] >= '1' && square[1] <= '8') square[1] = static_cast<char>('1' + '8' - square[1]);
  return square;
}

std::string trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

}  // namespace

std::string flipFen(std::string_view fen) {
  std::stringstream in{std::string(fen)};
  std::string placement, side, castling = "-", enPassant = "-", rest;
  in >> placement >> side >> castling >> enPassant;
  // The remainder keeps its leading space, which is why the result adds none before it.
  std::getline(in, rest);  // move counters stay as they are
  return flipPlacement(placement) + (side == "w" ? " b " : " w ") + flipCastling(castling) + " " +
         flipSquare(enPassant) + rest;
}

std::string flipLine(std::string_view line) {
  const size_t first = line.find('|');
  const size_t second = first == std::string_view::npos ? first : line.find('|', first + 1);
  if (second == std::string_view::npos) return "";
  const std::string score = trim(line.substr(first + 1, second - first - 1));
  const std::string result = trim(line.substr(second + 1));
  double cp, r;
  if (std::from_chars(score.data(), score.data() + score.size(), cp).ec != std::errc() ||
      std::from_chars(result.data(), result.data() + result.size(), r).ec != std::errc() ||
      (r != 0.0 && r != 0.5 && r != 1.0))
    return "";
  // The twin's result keeps the line's number of decimals.
  const size_t point = result.find('.');
  // A result of "1.0" has one decimal and gives "0.0", while "1" gives "0".
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(result.size() - point - 1);
  char twinResult[16];
  std::snprintf(twinResult, sizeof twinResult, "%.*f", decimals, 1.0 - r);
  // The sign is edited as text so the digits survive unrounded: "-35" becomes "35", and a zero
  // never gains a minus.
  const std::string twinScore = cp == 0 ? score : score[0] == '-' ? score.substr(1) : "-" + score;
  return flipFen(trim(line.substr(0, first))) + " | " + twinScore + " | " + twinResult;
}
