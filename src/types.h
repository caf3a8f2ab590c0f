// Basic types and constants shared by every subsystem.
#pragma once

#include <cstdint>

using Bitboard = uint64_t;
using Move = uint16_t;

enum Colour : int { WHITE = 0, BLACK = 1 };
enum PieceType : int { PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5 };

// A piece code is type * 4 + colour; an empty square decodes as type 6, colour 2.
constexpr int EMPTY = 26;

constexpr int makePiece(int type, int colour) { return type * 4 + colour; }
constexpr int pieceType(int piece) { return piece >> 2; }
constexpr int pieceColour(int piece) { return piece & 3; }

constexpr int MAX_PLY = 128;
constexpr int MAX_MOVES = 256;

// Search values, from the side to move's point of view.
constexpr int MATE_SCORE = 32128;
constexpr int MATE_BOUND = 32000;
constexpr int TB_WIN_SCORE = 31128;
constexpr int TB_WIN_BOUND = 31000;
constexpr int NO_SCORE = 32129;

struct Board;
struct Undo;
struct Thread;
struct SearchLimits;
struct SearchProgress;
