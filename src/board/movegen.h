// Move generation: noisy and quiet pseudo-legal generators, the pseudo-legality
// test, legal moves, move text and perft.
#pragma once

#include "board/board.h"

int genAllNoisyMoves(const Board* board, Move* moves);
int genAllQuietMoves(const Board* board, Move* moves);
int genAllLegalMoves(Board* board, Move* moves);

bool moveIsPseudoLegal(const Board* board, Move move);
bool moveIsTactical(const Board* board, Move move);
void moveToString(Move move, char* str, int chess960);

uint64_t perft(Board* board, int depth);

Bitboard pawnAdvance(Bitboard pawns, Bitboard occupied, int colour);
Bitboard pawnLeftAttacks(Bitboard pawns, Bitboard targets, int colour);
Bitboard pawnRightAttacks(Bitboard pawns, Bitboard targets, int colour);
Bitboard pawnEnpassCaptures(Bitboard pawns, int epSquare, int colour);
