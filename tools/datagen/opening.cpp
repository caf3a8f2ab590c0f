#include "opening.h"

#include <fstream>

#include "board/movegen.h"
#include "game.h"
#include "uci/uci.h"

namespace {

uint64_t mix(uint64_t x) {
  // splitmix64's finaliser: nearby inputs give unrelated outputs.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// False when the walk ran into a position without moves.
bool playRandomPlies(Board* board, int plies, std::mt19937_64* rng) {
  for (int i = 0; i < plies; i++) {
    Move moves[MAX_MOVES];
    const int count = genAllLegalMoves(board, moves);
    if (count == 0) return false;
    Undo undo;
    applyMove(board, moves[(*rng)() % count], &undo);
  }
  return true;
}

}  // namespace

uint64_t gameSeed(uint64_t seed, int worker, uint64_t game) { return mix(mix(mix(seed) ^ uint64_t(worker)) ^ game); }

bool readOpenings(const char* path, std::vector<std::string>* lines, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  Board board;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!boardFromFEN(&board, line.c_str(), 0)) {
      *error = "not a position: " + line;
      return false;
    }
    lines->push_back(line);
  }
  if (lines->empty()) *error = std::string("no positions in ") + path;
  return !lines->empty();
}

void chooseOpening(Thread* threads, Board* board, const OpeningSettings& settings, std::mt19937_64* rng) {
  while (true) {
    const std::string& start = settings.lines.empty() ? std::string(StartPositionFEN)
                                                      : settings.lines[(*rng)() % settings.lines.size()];
    boardFromFEN(board, start.c_str(), 0);
    if (!playRandomPlies(board, settings.randomPlies, rng) || ruleEnd(board) != GameEnd::None) continue;
    board->historyLength = 0;
    if (settings.balance == 0) return;
    Move best;
    newGame(threads);
    const int value = searchPosition(threads, board, settings.nodes, &best);
    if (value <= settings.balance && value >= -settings.balance) return;
  }
}
