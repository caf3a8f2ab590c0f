// The position record, Zobrist keys, FEN input and output, making and unmaking
// moves, attack queries and the draw rules.
#pragma once

#include <string>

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
// Writes at most FEN_MAX_LENGTH characters and a NUL (the counters are capped when read).
constexpr int FEN_MAX_LENGTH = 120;
void boardToFEN(const Board* board, char* fen);
std::string fenOf(const Board& board);
void squareToString(int sq, char* str);
bool boardHasNonPawnMaterial(const Board* board, int colour);
inline Bitboard piecesOf(const Board* board, int colour, int type) {
  return board->pieces[type] & board->colours[colour];
}

// Keeps hashHistory from overflowing in long games: drops keys that repetition
// detection can no longer reach, leaving room for the plies of a search.
void trimHashHistory(Board* board);

void applyMove(Board* board, Move move, Undo* undo);
void revertMove(Board* board, Move move, Undo* undo);
// The key the move leads to, exact unless it castles, promotes or changes castling
// rights or en passant: good enough to fetch the child's table entry early.
uint64_t hashAfterMove(const Board* board, Move move);
uint64_t hashAfterNullMove(const Board* board);  // exact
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

// The attack queries run at every node; they are inline so that make/unmake and the
// generators need no calls for them.
inline bool squareIsAttacked(const Board* board, int colour, int sq) {
  const Bitboard enemy = board->colours[!colour];
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  const Bitboard bishops = enemy & (board->pieces[BISHOP] | board->pieces[QUEEN]);
  const Bitboard rooks = enemy & (board->pieces[ROOK] | board->pieces[QUEEN]);
  return (pawnAttacks(colour, sq) & enemy & board->pieces[PAWN]) ||
         (KnightAttacks[sq] & enemy & board->pieces[KNIGHT]) || (bishops && (bishops & bishopAttacks(sq, occupied))) ||
         (rooks && (rooks & rookAttacks(sq, occupied))) || (KingAttacks[sq] & enemy & board->pieces[KING]);
}

inline Bitboard allAttackersToSquare(const Board* board, Bitboard occupied, int sq) {
  return (pawnAttacks(WHITE, sq) & board->colours[BLACK] & board->pieces[PAWN]) |
         (pawnAttacks(BLACK, sq) & board->colours[WHITE] & board->pieces[PAWN]) |
         (KnightAttacks[sq] & board->pieces[KNIGHT]) | (KingAttacks[sq] & board->pieces[KING]) |
         (bishopAttacks(sq, occupied) & (board->pieces[BISHOP] | board->pieces[QUEEN])) |
         (rookAttacks(sq, occupied) & (board->pieces[ROOK] | board->pieces[QUEEN]));
}

// The same set as allAttackersToSquare restricted to the opponent, computed from the
// opponent's pieces alone.
inline Bitboard attackersToKingSquare(const Board* board) {
  const int us = board->turn;
  const Bitboard them = board->colours[!us];
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  const int ksq = getlsb(board->colours[us] & board->pieces[KING]);
  const Bitboard bishops = them & (board->pieces[BISHOP] | board->pieces[QUEEN]);
  const Bitboard rooks = them & (board->pieces[ROOK] | board->pieces[QUEEN]);
  return (pawnAttacks(us, ksq) & them & board->pieces[PAWN]) | (KnightAttacks[ksq] & them & board->pieces[KNIGHT]) |
         (KingAttacks[ksq] & them & board->pieces[KING]) | (bishops ? bishopAttacks(ksq, occupied) & bishops : 0) |
         (rooks ? rookAttacks(ksq, occupied) & rooks : 0);
}

inline bool moveWasLegal(const Board* board) {
  const int mover = !board->turn;
  return !squareIsAttacked(board, mover, getlsb(board->pieces[KING] & board->colours[mover]));
}

// moveWasLegal after applyMove, given the mover's checkers before the move. Out of check
// a move other than the king's, castling or en passant can only expose the king along the
// line it left, so only that line's sliders are looked at.
inline bool madeMoveWasLegal(const Board* board, Move move, Bitboard checkersBefore) {
  const int mover = !board->turn, from = moveFrom(move);
  const int king = getlsb(board->pieces[KING] & board->colours[mover]);
  const int type = moveType(move);
  if (checkersBefore || king == moveTo(move) || type == CASTLE_MOVE || type == ENPASS_MOVE)
    return !squareIsAttacked(board, mover, king);
  const Bitboard them = board->colours[board->turn];
  const Bitboard occupied = them | board->colours[mover];
  if (testBit(diagonalRays(king), from))
    return !(bishopAttacks(king, occupied) & them & (board->pieces[BISHOP] | board->pieces[QUEEN]));
  if (testBit(straightRays(king), from))
    return !(rookAttacks(king, occupied) & them & (board->pieces[ROOK] | board->pieces[QUEEN]));
  return true;
}
