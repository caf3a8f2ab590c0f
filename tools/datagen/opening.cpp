/*
 * Turns a seeded generator into a starting position for one self-play game. A start is taken from
 * the standard position, a given line or a shuffled back rank, then random legal moves are played
 * on it and a search may reject the result. Every draw comes from the caller's generator, so their
 * order is part of the result: adding or moving one changes the openings that follow for the same
 * seed.
 */
#include "opening.h"

#include <cctype>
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
  // Moves are generated anew before each ply, so a dead end is noticed before the modulo could
  // divide by zero.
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

// Mixing between the steps keeps the inputs from cancelling: a plain XOR would give worker 1, game
// 2 the same seed as worker 2, game 1.
uint64_t gameSeed(uint64_t seed, int worker, uint64_t game) { return mix(mix(mix(seed) ^ uint64_t(worker)) ^ game); }

bool readOpenings(const char* path, std::vector<std::string>* lines, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  Board board;
  for (std::string line; std::getline(in, line);) {
    // Lines holding just blanks or a carriage return are skipped, so files with Windows line ends
    // work.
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

std::string chess960Start(std::mt19937_64* rng) {
  char rank[9] = "........";
  // The n-th empty file, counted from the a-file.
  auto place = [&](char piece, int n) {
    for (int file = 0;; file++)
      if (rank[file] == '.' && n-- == 0) return void(rank[file] = piece);
  };
  // Even files a, c, e, g and odd files b, d, f, h have opposite colours on a rank. Draws of 1, 2,
  // 2, 1, 2 put bishops on c and f, the queen on d and knights on b and g, which completes to
  // RNBQKBNR.
  rank[2 * ((*rng)() % 4)] = 'B';
  rank[2 * ((*rng)() % 4) + 1] = 'B';
  place('Q', int((*rng)() % 6));
  place('N', int((*rng)() % 5));
  place('N', int((*rng)() % 4));
  // The three files left take rook, king, rook in that order.
  place('R', 0);
  place('K', 0);
  place('R', 0);
  std::string white = rank, black = rank;
  for (char& c : black) c = char(std::tolower(c));
  std::string castling;
  // Rights are named by rook file from the h-side down, so RNBQKBNR gives HAha.
  for (int file = 7; file >= 0; file--)
    if (rank[file] == 'R') castling += char('A' + file);
  std::string blackCastling = castling;
  for (char& c : blackCastling) c = char(std::tolower(c));
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling + blackCastling + " - 0 1";
}

void chooseOpening(Thread* threads, Board* board, const OpeningSettings& settings, std::mt19937_64* rng) {
  // Drawn only when asked for, so that runs without Chess960 games keep their openings.
  const bool shuffled = settings.chess960Share > 0 && double((*rng)() >> 11) * 0x1.0p-53 < settings.chess960Share;
  // Each retry goes on with the same generator and so draws a new start and new moves, while the
  // choice of shuffled or not stays fixed for the game.
  while (true) {
    const std::string start = shuffled                 ? chess960Start(rng)
                              : settings.lines.empty() ? std::string(StartPositionFEN)
                                                       : settings.lines[(*rng)() % settings.lines.size()];
    boardFromFEN(board, start.c_str(), shuffled);
    if (!playRandomPlies(board, settings.randomPlies, rng) || ruleEnd(board) != GameEnd::None) continue;
    board->historyLength = 0;
    // With a balance of 0 no search is run, and the first playable walk is taken.
    if (settings.balance == 0) return;
    Move best;
    newGame(threads);
    const int value = searchPosition(threads, board, settings.nodes, &best);
    if (value <= settings.balance && value >= -settings.balance) return;
  }
}
