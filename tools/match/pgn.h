// PGN text of a finished game.
#pragma once

#include <string>

#include "game.h"

struct PgnHeader {
  std::string event = "Velmoran match";
  std::string date;  // YYYY.MM.DD
  int round = 1;
  std::string timeControl = "-";
  std::string variant;  // a Variant tag when not empty
};

std::string gameToPgn(const GameRecord& game, const PgnHeader& header);

// Today's date in the form PGN wants.
std::string pgnDate();
