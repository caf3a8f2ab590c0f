// The 16-bit move: from in bits 0-5, to in 6-11, type in 12-13, promotion piece in 14-15.
#pragma once

#include "types.h"

constexpr Move NONE_MOVE = 0;
constexpr Move NULL_MOVE = 11;

constexpr int NORMAL_MOVE = 0x0000;
constexpr int CASTLE_MOVE = 0x1000;
constexpr int ENPASS_MOVE = 0x2000;
constexpr int PROMOTION_MOVE = 0x3000;

constexpr int PROMOTE_TO_KNIGHT = 0x0000;
constexpr int PROMOTE_TO_BISHOP = 0x4000;
constexpr int PROMOTE_TO_ROOK = 0x8000;
constexpr int PROMOTE_TO_QUEEN = 0xC000;

constexpr int moveFrom(Move m) { return m & 63; }
constexpr int moveTo(Move m) { return (m >> 6) & 63; }
constexpr int moveType(Move m) { return m & 0x3000; }
constexpr int movePromoPiece(Move m) { return m & 0xC000; }
// KNIGHT .. QUEEN for a promotion.
constexpr int movePromoType(Move m) { return 1 + (m >> 14); }

constexpr Move makeMove(int from, int to, int flags) { return Move(from | (to << 6) | flags); }

// Counts instead of stopping at the first match, so that the loop compares whole
// vectors at a time: the root's full-length lists are scanned for every root move.
constexpr bool moveInList(Move move, const Move* list, int length) {
  int matches = 0;
  for (int i = 0; i < length; i++) matches += list[i] == move;
  return matches != 0;
}

// King takes own rook: the king ends on g or c, the rook on f or d, of the king's rank.
constexpr int castleKingTo(int king, int rook) { return (king & 56) + (king < rook ? 6 : 2); }
constexpr int castleRookTo(int king, int rook) { return (king & 56) + (king < rook ? 5 : 3); }
