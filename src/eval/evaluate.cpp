#include "eval/evaluate.h"

#include "board/movegen.h"
#include "eval/network.h"
#include "search/thread.h"

namespace {

int phaseOf(const Board* board) {
  return popcount(board->pieces[KNIGHT] | board->pieces[BISHOP]) + 2 * popcount(board->pieces[ROOK]) +
         4 * popcount(board->pieces[QUEEN]);
}

}  // namespace

int evaluateTerms(Thread* thread, Board* board, EvalInfo* ei) {
  const PawnKingEntry* entry = ei->pawnKingEntry;
  int pawnKingScore = entry ? entry->pawnKingScore
                            : evaluatePawns(ei, board, WHITE) - evaluatePawns(ei, board, BLACK) +
                                  evaluateKingsPawns(ei, board, WHITE) - evaluateKingsPawns(ei, board, BLACK);

  int eval = evaluateKnights(ei, board, WHITE) - evaluateKnights(ei, board, BLACK);
  eval += evaluateBishops(ei, board, WHITE) - evaluateBishops(ei, board, BLACK);
  eval += evaluateRooks(ei, board, WHITE) - evaluateRooks(ei, board, BLACK);
  eval += evaluateQueens(ei, board, WHITE) - evaluateQueens(ei, board, BLACK);
  eval += evaluateKings(ei, board, WHITE) - evaluateKings(ei, board, BLACK);
  eval += evaluatePassed(ei, board, WHITE) - evaluatePassed(ei, board, BLACK);
  eval += evaluateThreats(ei, board, WHITE) - evaluateThreats(ei, board, BLACK);
  eval += evaluateSpace(ei, board, WHITE) - evaluateSpace(ei, board, BLACK);

  if (!entry) {
    pawnKingScore += computePKNetwork(board);
    storeCachedPawnKingEval(thread, board, ei->passedPawns, pawnKingScore, ei->safety);
  }
  return eval + pawnKingScore + board->psqtScore + thread->contempt;
}

int evaluateBoardUncached(Thread* thread, Board* board) {
  EvalInfo ei;
  initEvalInfo(thread, board, &ei);

  int eval = evaluateTerms(thread, board, &ei);
  eval += evaluateClosedness(&ei, board);
  eval += evaluateComplexity(&ei, board, eval);

  const int phase = phaseOf(board);
  const int factor = evaluateScaleFactor(board, eval);
  const int mg = scoreMidgame(eval), eg = scoreEndgame(eval);
  return (mg * phase + eg * (24 - phase) * factor / 128) / 24;
}

int evaluateBoard(Thread* thread, Board* board) {
  if (thread->playedMoves[thread->height - 1] == NULL_MOVE) return 2 * Tempo - thread->staticEvals[thread->height - 1];

  int eval;
  if (!getCachedEvaluation(thread, board, &eval)) {
    eval = evaluateBoardUncached(thread, board);
    storeCachedEvaluation(thread, board, eval);
    eval = board->turn == WHITE ? eval : -eval;
  }
  return eval + Tempo;
}

void initEvalInfo(Thread* thread, Board* board, EvalInfo* ei) {
  const Bitboard white = board->colours[WHITE], black = board->colours[BLACK];
  const Bitboard occupied = white | black;
  const Bitboard pawns = board->pieces[PAWN];
  const Bitboard ownPawns[2] = {pawns & white, pawns & black};

  for (int c = WHITE; c <= BLACK; c++) {
    const Bitboard left = pawnLeftAttacks(ownPawns[c], ~0ull, c);
    const Bitboard right = pawnRightAttacks(ownPawns[c], ~0ull, c);
    ei->pawnAttackMap[c] = left | right;
    ei->pawnDoubleAttackMap[c] = left & right;
  }

  ei->rammedPawns[WHITE] = ownPawns[WHITE] & (ownPawns[BLACK] >> 8);
  ei->rammedPawns[BLACK] = ownPawns[BLACK] & (ownPawns[WHITE] << 8);
  ei->blockedPawns[WHITE] = ownPawns[WHITE] & (occupied >> 8);
  ei->blockedPawns[BLACK] = ownPawns[BLACK] & (occupied << 8);

  for (int c = WHITE; c <= BLACK; c++) {
    const Bitboard king = board->pieces[KING] & board->colours[c];
    const Bitboard sliders = board->colours[c] & board->pieces[QUEEN];
    ei->kingSquare[c] = getlsb(king);
    ei->kingZone[c] = kingAreaMasks(c, ei->kingSquare[c]);
    ei->mobilityArea[c] = ~(ei->blockedPawns[c] | king | ei->pawnAttackMap[!c]);

    for (int type = PAWN; type <= KING; type++) ei->attackMapByType[c][type] = 0;
    ei->attackMapByType[c][KING] = KingAttacks[ei->kingSquare[c]];
    ei->attackMapByType[c][PAWN] = ei->pawnAttackMap[c];
    ei->attackMap[c] = ei->attackMapByType[c][KING] | ei->attackMapByType[c][PAWN];
    ei->doubleAttackMap[c] = ei->attackMapByType[c][KING] & ei->attackMapByType[c][PAWN];

    ei->xrayDiagonalOcc[c] = occupied ^ (sliders | (board->colours[c] & board->pieces[BISHOP]));
    ei->xrayStraightOcc[c] = occupied ^ (sliders | (board->colours[c] & board->pieces[ROOK]));
  }

  for (int c = WHITE; c <= BLACK; c++) {
    ei->kingZoneAttacks[c] = popcount(ei->kingZone[!c] & ei->pawnAttackMap[c]);
    ei->kingZoneAttackers[c] = 0;
    ei->kingZoneWeight[c] = 0;
  }

  ei->passedPawns = 0;
  ei->safety[WHITE] = ei->safety[BLACK] = 0;
  ei->pawnKingEntry = getCachedPawnKingEval(thread, board);
  if (ei->pawnKingEntry) {
    ei->passedPawns = ei->pawnKingEntry->passed;
    ei->safety[WHITE] = ei->pawnKingEntry->safety[WHITE];
    ei->safety[BLACK] = ei->pawnKingEntry->safety[BLACK];
  }
}

// Both caches are indexed by a key's low bits; an evaluation word keeps the key's other
// bits beside the 16-bit score.
namespace {

constexpr uint64_t CacheIndexMask = EVAL_CACHE_SIZE - 1;
static_assert((EVAL_CACHE_SIZE & CacheIndexMask) == 0 && CacheIndexMask == 0xFFFF);

uint64_t* evalCacheSlot(Thread* thread, uint64_t hash) { return &thread->evalCache[hash & CacheIndexMask]; }

PawnKingEntry* pawnKingSlot(Thread* thread, const Board* board) {
  return &thread->pawnKingCache[board->pawnKingHash & CacheIndexMask];
}

}  // namespace

bool getCachedEvaluation(Thread* thread, Board* board, int* value) {
  const uint64_t word = *evalCacheSlot(thread, board->hash);
  if ((word ^ board->hash) & ~CacheIndexMask) return false;
  const int eval = static_cast<int16_t>(word & CacheIndexMask);
  *value = board->turn == WHITE ? eval : -eval;
  return true;
}

void prefetchCachedEvaluation(Thread* thread, uint64_t hash) { __builtin_prefetch(evalCacheSlot(thread, hash)); }

void storeCachedEvaluation(Thread* thread, Board* board, int eval) {
  *evalCacheSlot(thread, board->hash) = (board->hash & ~CacheIndexMask) | static_cast<uint16_t>(eval);
}

PawnKingEntry* getCachedPawnKingEval(Thread* thread, const Board* board) {
  PawnKingEntry* entry = pawnKingSlot(thread, board);
  return entry->pawnKingHash == board->pawnKingHash ? entry : nullptr;
}

void prefetchCachedPawnKingEval(Thread* thread, const Board* board) { __builtin_prefetch(pawnKingSlot(thread, board)); }

void storeCachedPawnKingEval(Thread* thread, const Board* board, Bitboard passed, int pawnKingScore, int safety[2]) {
  *pawnKingSlot(thread, board) = {board->pawnKingHash, passed, pawnKingScore, {safety[WHITE], safety[BLACK]}};
}
