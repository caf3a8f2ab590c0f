#include "eval/evaluate.h"

#include "search/thread.h"

static int phaseOf(const Board* board) {
  return popcount(board->pieces[KNIGHT] | board->pieces[BISHOP]) + 2 * popcount(board->pieces[ROOK]) +
         4 * popcount(board->pieces[QUEEN]);
}

static int normalScaleFactor(const Board* board, int eval) {
  int strong = scoreEndgame(eval) >= 0 ? WHITE : BLACK;
  int pawns = popcount(board->pieces[PAWN] & board->colours[strong]);
  return 96 + 8 * pawns < 128 ? 96 + 8 * pawns : 128;
}

int evaluateBoardUncached(Thread* thread, Board* board) {
  int eval = board->psqtScore + thread->contempt;
  int phase = phaseOf(board);
  int factor = normalScaleFactor(board, eval);
  int mg = scoreMidgame(eval), eg = scoreEndgame(eval);
  return (mg * phase + eg * (24 - phase) * factor / 128) / 24;
}

int evaluateBoard(Thread* thread, Board* board) {
  if (thread->playedMoves[thread->height - 1] == NULL_MOVE)
    return 2 * Tempo - thread->staticEvals[thread->height - 1];

  int eval;
  if (!getCachedEvaluation(thread, board, &eval)) {
    eval = evaluateBoardUncached(thread, board);
    storeCachedEvaluation(thread, board, eval);
    eval = board->turn == WHITE ? eval : -eval;
  }
  return eval + Tempo;
}

bool getCachedEvaluation(Thread* thread, Board* board, int* value) {
  uint64_t word = thread->evalCache[board->hash & 0xFFFF];
  if ((word ^ board->hash) & ~0xFFFFull) return false;
  int eval = static_cast<int16_t>(word & 0xFFFF);
  *value = board->turn == WHITE ? eval : -eval;
  return true;
}

void storeCachedEvaluation(Thread* thread, Board* board, int eval) {
  thread->evalCache[board->hash & 0xFFFF] = (board->hash & ~0xFFFFull) | static_cast<uint16_t>(eval);
}

PawnKingEntry* getCachedPawnKingEval(Thread* thread, const Board* board) {
  PawnKingEntry* entry = &thread->pawnKingCache[board->pawnKingHash & 0xFFFF];
  return entry->pawnKingHash == board->pawnKingHash ? entry : nullptr;
}

void storeCachedPawnKingEval(Thread* thread, const Board* board, Bitboard passed, int pawnKingScore,
                             int safety[2]) {
  PawnKingEntry* entry = &thread->pawnKingCache[board->pawnKingHash & 0xFFFF];
  *entry = {board->pawnKingHash, passed, pawnKingScore, {safety[WHITE], safety[BLACK]}};
}
