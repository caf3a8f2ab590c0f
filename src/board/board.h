// The position record, Zobrist keys, FEN input and output, making and unmaking
// moves, attack queries and the draw rules.
#pragma once

#include "board/bitboards.h"
#include "board/move.h"

constexpr int HASH_HISTORY_SIZE = 512;

struct Board {
  uint8_t squares[64];
  Bitboard pieces[8];   // by type; index 6 is the scratch entry of EMPTY, 7 unused
  Bitboard colours[3];  // by colour; index 2 is the scratch entry of EMPTY
  uint64_t hash;
  uint64_t pawnKingHash;
  Bitboard checkers;
  Bitboard castlingRooks;
  Bitboard castlingMasks[64];
  int turn;
  int epSquare;
  int halfmoveClock;
  int fullmoveNumber;
  int psqtScore;
  int historyLength;
  int chess960;
  uint64_t hashHistory[HASH_HISTORY_SIZE];
  Thread* thread;
};

struct Undo {
  uint64_t hash;
  uint64_t pawnKingHash;
  Bitboard checkers;
  Bitboard castlingRooks;
  int epSquare;
  int halfmoveClock;
  int psqtScore;
  int capturedPiece;
};

extern uint64_t ZobristKeys[32][64];
extern uint64_t ZobristEnpassKeys[8];
extern uint64_t ZobristCastleKeys[64];
extern uint64_t ZobristTurnKey;
extern const char* PieceLabel[2];

uint64_t rand64();
void initZobrist();

// Returns false, leaving the board untouched, for text that is not a legal
// placement (see the definition for the rules); missing trailing fields default.
bool boardFromFEN(Board* board, const char* fen, int chess960);
void boardToFEN(const Board* board, char* fen);
void squareToString(int sq, char* str);
bool boardHasNonPawnMaterial(const Board* board, int colour);

// Keeps hashHistory from overflowing in long games: drops keys that repetition
// detection can no longer reach, leaving room for the plies of a search.
void trimHashHistory(Board* board);

void applyMove(Board* board, Move move, Undo* undo);
void revertMove(Board* board, Move move, Undo* undo);
void applyNullMove(Board* board, Undo* undo);
void revertNullMove(Board* board, Undo* undo);

// The search's make and unmake: record the move in the thread's stacks and keep
// it only when legal (apply returns 0 after taking an illegal move back).
int apply(Thread* thread, Board* board, Move move);
void revert(Thread* thread, Board* board, Move move);

bool moveWasLegal(const Board* board);
bool squareIsAttacked(const Board* board, int colour, int sq);
Bitboard allAttackersToSquare(const Board* board, Bitboard occupied, int sq);
Bitboard attackersToKingSquare(const Board* board);

bool boardIsDrawn(const Board* board, int height);
bool boardDrawnByFiftyMoveRule(const Board* board);
bool boardDrawnByRepetition(const Board* board, int height);
bool boardDrawnByInsufficientMaterial(const Board* board);
