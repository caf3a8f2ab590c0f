// A FEN with the board flipped top to bottom and the colours swapped: the
// same game seen from the other side, for tests that compare the two.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

inline std::string mirrorFEN(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, turn, castling, ep, rest;
  in >> placement >> turn >> castling >> ep;
  std::getline(in, rest);

  std::vector<std::string> ranks;
  std::stringstream ps(placement);
  for (std::string rank; std::getline(ps, rank, '/');) ranks.push_back(rank);
  std::string out;
  for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
    for (char ch : *it) out += std::isupper(ch) ? char(std::tolower(ch)) : char(std::toupper(ch));
    if (it + 1 != ranks.rend()) out += '/';
  }
  for (char& ch : castling)
    if (ch != '-') ch = std::isupper(ch) ? char(std::tolower(ch)) : char(std::toupper(ch));
  if (ep != "-") ep[1] = char('1' + '8' - ep[1]);
  return out + " " + (turn == "w" ? "b" : "w") + " " + castling + " " + ep + rest;
}
