#include "eval/evaluate.h"

#include "board/movegen.h"
#include "eval/network.h"
#include "search/thread.h"

namespace {

// The pawn-king part on a cache miss, network included, stored in the cache. The record
// comes by value: the caller's own never has its address taken, so the compiler can keep
// it in registers, and the pawn terms still see every set-up field.
PawnKingEntry evaluatePawnKing(Thread* thread, Board* board, EvalInfo ei) {
  const int score = evaluatePawns(&ei, board, WHITE) - evaluatePawns(&ei, board, BLACK) +
                    evaluateKingsPawns(&ei, board, WHITE) - evaluateKingsPawns(&ei, board, BLACK) +
                    computePKNetwork(board);
  storeCachedPawnKingEval(thread, board, ei.passedPawns, score, ei.safety);
  return {board->pawnKingHash, ei.passedPawns, score, {ei.safety[WHITE], ei.safety[BLACK]}};
}

}  // namespace

int evaluateTerms(Thread* thread, Board* board, EvalInfo* ei) {
  int pawnKingScore;
  if (ei->pawnKingEntry) pawnKingScore = ei->pawnKingEntry->pawnKingScore;
  else {
    const PawnKingEntry computed = evaluatePawnKing(thread, board, *ei);
    pawnKingScore = computed.pawnKingScore;
    ei->passedPawns = computed.passed;
    ei->safety[WHITE] = computed.safety[WHITE];
    ei->safety[BLACK] = computed.safety[BLACK];
  }

  // One colour's pieces after the other's: each fills only its own colour's maps and
  // counters, so fewer values are live at once. The rooks and queens come first: their
  // attack lookups are the ones that miss the near caches, and the minor pieces' work
  // can go on while those loads are on their way.
  int eval = evaluateRooks(ei, board, WHITE);
  eval += evaluateQueens(ei, board, WHITE);
  eval += evaluateKnights(ei, board, WHITE);
  eval += evaluateBishops(ei, board, WHITE);
  eval -= evaluateRooks(ei, board, BLACK);
  eval -= evaluateQueens(ei, board, BLACK);
  eval -= evaluateKnights(ei, board, BLACK);
  eval -= evaluateBishops(ei, board, BLACK);
  eval += evaluateKings(ei, board, WHITE) - evaluateKings(ei, board, BLACK);
  eval += evaluatePassed(ei, board, WHITE) - evaluatePassed(ei, board, BLACK);
  eval += evaluateThreats(ei, board, WHITE) - evaluateThreats(ei, board, BLACK);
  eval += evaluateSpace(ei, board, WHITE) - evaluateSpace(ei, board, BLACK);

  return eval + pawnKingScore + board->psqtScore + thread->contempt;
}

int evaluateBoardUncached(Thread* thread, Board* board) {
  EvalInfo ei;
  initEvalInfo(thread, board, &ei);

  int eval = evaluateTerms(thread, board, &ei);
  eval += evaluateClosedness(&ei, board);
  eval += evaluateComplexity(&ei, board, eval);

  const int factor = evaluateScaleFactor(board, eval);
  return blendPhases(scoreMidgame(eval), scoreEndgame(eval), gamePhase(board), factor);
}

// The network flavour has an evaluateBoard of its own (eval/nnue).
#if !VELMORAN_NNUE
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
#endif

// The set-up is written colour by colour with the colour a constant, never as a loop over
// colours: with every index fixed the compiler can keep the whole record in registers.
namespace {

void initPawnMaps(EvalInfo* ei, const Board* board, int colour) {
  const Bitboard own = piecesOf(board, colour, PAWN), enemy = piecesOf(board, !colour, PAWN);
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  const Bitboard left = pawnLeftAttacks(own, ~0ull, colour), right = pawnRightAttacks(own, ~0ull, colour);
  ei->pawnAttackMap[colour] = left | right;
  ei->pawnDoubleAttackMap[colour] = left & right;
  ei->rammedPawns[colour] = own & (colour == WHITE ? enemy >> 8 : enemy << 8);
  ei->blockedPawns[colour] = own & (colour == WHITE ? occupied >> 8 : occupied << 8);
}

// Reads the enemy's pawn attacks, so both colours' pawn maps come first.
void initPieceMaps(EvalInfo* ei, const Board* board, int colour) {
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  const Bitboard king = piecesOf(board, colour, KING), queens = piecesOf(board, colour, QUEEN);
  ei->kingSquare[colour] = getlsb(king);
  ei->kingZone[colour] = kingAreaMasks(colour, ei->kingSquare[colour]);
  ei->mobilityArea[colour] = ~(ei->blockedPawns[colour] | king | ei->pawnAttackMap[!colour]);

  Bitboard* byType = ei->attackMapByType[colour];
  byType[KNIGHT] = byType[BISHOP] = byType[ROOK] = byType[QUEEN] = 0;
  byType[KING] = KingAttacks[ei->kingSquare[colour]];
  byType[PAWN] = ei->pawnAttackMap[colour];
  ei->attackMap[colour] = byType[KING] | byType[PAWN];
  ei->doubleAttackMap[colour] = byType[KING] & byType[PAWN];

  ei->xrayDiagonalOcc[colour] = occupied ^ (queens | piecesOf(board, colour, BISHOP));
  ei->xrayStraightOcc[colour] = occupied ^ (queens | piecesOf(board, colour, ROOK));
}

// Reads the enemy king's zone.
void initKingAttacks(EvalInfo* ei, int colour) {
  ei->kingZoneAttacks[colour] = popcount(ei->kingZone[!colour] & ei->pawnAttackMap[colour]);
  ei->kingZoneAttackers[colour] = 0;
  ei->kingZoneWeight[colour] = 0;
}

}  // namespace

void initEvalInfo(Thread* thread, Board* board, EvalInfo* ei) {
  initPawnMaps(ei, board, WHITE);
  initPawnMaps(ei, board, BLACK);
  initPieceMaps(ei, board, WHITE);
  initPieceMaps(ei, board, BLACK);
  initKingAttacks(ei, WHITE);
  initKingAttacks(ei, BLACK);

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

// The network flavour has one of its own, which fetches nothing (eval/nnue).
#if !VELMORAN_NNUE
void prefetchCachedPawnKingEval(Thread* thread, const Board* board) { __builtin_prefetch(pawnKingSlot(thread, board)); }
#endif

void storeCachedPawnKingEval(Thread* thread, const Board* board, Bitboard passed, int pawnKingScore, int safety[2]) {
  *pawnKingSlot(thread, board) = {board->pawnKingHash, passed, pawnKingScore, {safety[WHITE], safety[BLACK]}};
}
