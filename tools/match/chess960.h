// Chess960 start positions by their standard numbers, and FEN text whose
// castling field readers of either kind of Chess960 FEN understand.
#pragma once

#include <string>
#include <vector>

#include "board/board.h"

constexpr int Chess960Positions = 960;
constexpr int StandardChess960Number = 518;  // the ordinary start position

// The FEN of start position number (0-959): White's back rank decoded from
// the number, Black's mirrored, full castling rights written KQkq.
std::string chess960StartFen(int number);

// All 960 start positions in number order.
std::vector<std::string> chess960StartFens();

// The board's FEN with X-FEN castling: K or Q for a rook that is the outermost
// one on its side of the king, the rook's file letter for an inner rook.
std::string xfen(const Board& board);
