// Staged move ordering, the learned history tables and static exchange evaluation.
#pragma once

#include "board/movegen.h"

enum {
  STAGE_HASH_MOVE = 0,
  STAGE_GEN_NOISY = 1,
  STAGE_WINNING_NOISY = 2,
  STAGE_FIRST_KILLER = 3,
  STAGE_SECOND_KILLER = 4,
  STAGE_COUNTER = 5,
  STAGE_GEN_QUIET = 6,
  STAGE_QUIETS = 7,
  STAGE_LOSING_NOISY = 8,
  STAGE_FINISHED = 9,
};

enum { PICK_ALL = 0, PICK_NOISY = 1 };

using KillerTable = Move[MAX_PLY + 1][2];
using CounterMoveTable = Move[2][6][64];
using HistoryTable = int16_t[2][64][64];
using CaptureHistoryTable = int16_t[6][64][5];
using ContinuationTable = int16_t[2][6][64][6][64];

extern const int SEEPieceValues[8];

// A continuation row, indexed by the piece and destination of a quiet move.
using ContinuationRow = int16_t[6][64];

// Where a node's quiet moves read their histories, looked up once per node.
struct QuietHistories {
  const uint8_t* squares;
  const int16_t (*butterfly)[64];
  const ContinuationRow* counter;
  const ContinuationRow* followup;
};

struct MovePicker {
  int quietStart, noisyLeft, quietLeft;
  int stage, pickerKind, threshold;
  int values[MAX_MOVES];  // each score packed with its slot: see pickKey
  Move moves[MAX_MOVES];
  Move hashMove, firstKiller, secondKiller, counterMove;
  Thread* thread;
  QuietHistories histories;  // set by the pickers that offer quiet moves
};

void initMovePicker(MovePicker* mp, Thread* thread, Move hashMove);
void initSingularMovePicker(MovePicker* mp, Thread* thread, Move hashMove);
void initNoisyMovePicker(MovePicker* mp, Thread* thread, int threshold);
Move selectNextMove(MovePicker* mp, Board* board, int pruneQuiets);

// Where the move selectNextMove just returned came from, told by the stage it has
// moved on to. The table move or a noisy move that passed the exchange test:
inline bool pickedTableOrWinningNoisy(const MovePicker* mp) { return mp->stage <= STAGE_WINNING_NOISY; }
// Offered before the quiet list: the table move, a winning noisy move, a killer or the counter move.
inline bool pickedBeforeQuietList(const MovePicker* mp) { return mp->stage < STAGE_QUIETS; }
// The counter move, a move of the quiet list or a losing noisy move.
inline bool pickedAfterKillers(const MovePicker* mp) { return mp->stage > STAGE_COUNTER; }

void getRefutationMoves(Thread* thread, Move* killer1, Move* killer2, Move* counter);
// The histories of a quiet move of the picker's node, read from the tables now.
void getHistory(const MovePicker* mp, Move move, int* hist, int* counterHist, int* followupHist);
int getCaptureHistory(Thread* thread, Move move);

void updateHistoryHeuristics(Thread* thread, Move* moves, int length, int depth);
void updateKillerMoves(Thread* thread, Move move);
void updateCaptureHistories(Thread* thread, Move best, Move* moves, int length, int depth);

// The exchange played out once the mover's piece stands on to, balance being what the
// mover keeps if it is taken there (negative).
bool exchangeAfterFirstCapture(const Board* board, int from, int to, int balance);

// What the move wins on its destination before any recapture.
inline int moveEstimatedValue(const Board* board, Move move) {
  switch (moveType(move)) {
    case ENPASS_MOVE: return SEEPieceValues[PAWN];
    case CASTLE_MOVE: return 0;
    case PROMOTION_MOVE:
      return SEEPieceValues[pieceType(board->squares[moveTo(move)])] + SEEPieceValues[movePromoType(move)] -
             SEEPieceValues[PAWN];
    default: return SEEPieceValues[pieceType(board->squares[moveTo(move)])];
  }
}

// Inline, so that the answers found without playing the exchange out cost no call. With
// Shortcuts the opponent's cheapest reply is looked at first, since it is the one the
// exchange plays first: a pawn or a knight that takes back more than the mover could win
// back settles it at once. Without them (for tests) the same answer comes from the loop.
template <bool Shortcuts = true>
inline bool staticExchangeEvaluation(const Board* board, Move move, int threshold) {
  const int from = moveFrom(move), to = moveTo(move);
  const int firstVictim = moveType(move) == PROMOTION_MOVE ? movePromoType(move) : pieceType(board->squares[from]);
  int balance = moveEstimatedValue(board, move) - threshold;
  if (balance < 0) return false;
  balance -= SEEPieceValues[firstVictim];
  if (balance >= 0) return true;
  if constexpr (Shortcuts) {
    const Bitboard them = board->colours[!board->turn];
    if (pawnAttacks(board->turn, to) & them & board->pieces[PAWN]) {
      if (-balance - 1 - SEEPieceValues[PAWN] >= 0) return false;
    } else if ((knightAttacks(to) & them & board->pieces[KNIGHT]) && -balance - 1 - SEEPieceValues[KNIGHT] >= 0) {
      return false;
    }
  }
  return exchangeAfterFirstCapture(board, from, to, balance);
}
