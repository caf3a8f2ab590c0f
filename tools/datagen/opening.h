// Openings: random legal plies from the start (or from a line of an openings file),
// kept only when a short search finds them balanced.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"

struct OpeningSettings {
  int randomPlies = 8;
  int balance = 100;               // cp; 0 keeps every opening
  uint64_t nodes = 5000;           // of the balance search
  std::vector<std::string> lines;  // FENs to start from; empty: the standard start
  double chess960Share = 0;        // of the games, started from a Chess960 position instead
};

// A Chess960 start drawn with rng: both sides' back ranks alike, bishops on squares of
// either colour, the king between the rooks, both rooks with their castling rights.
std::string chess960Start(std::mt19937_64* rng);

// A seed per game from the run's seed, the worker and the worker's game number.
uint64_t gameSeed(uint64_t seed, int worker, uint64_t game);

// Reads one FEN per non-empty line (EPD operations after the fourth field are cut off
// by the FEN reader's own rules). False, naming the line, when a line does not parse.
bool readOpenings(const char* path, std::vector<std::string>* lines, std::string* error);

// Sets board to a balanced opening drawn with rng. Each balance search starts from a
// cleared table, so the choice depends on the seed alone.
void chooseOpening(Thread* threads, Board* board, const OpeningSettings& settings, std::mt19937_64* rng);
