// Principal variation search and quiescence search.
//
// A stop abandons a thread's whole search with longjmp back to iterativeDeepening.
// That is sound only because every frame in between (search, qsearch, singularity,
// aspirationWindow) holds trivially destructible objects alone: keep it that way.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <type_traits>

#include "board/movegen.h"
#include "search/search.h"
#include "search/timeman.h"
#include "tablebase/tablebase.h"

static_assert(std::is_trivially_destructible_v<MovePicker> && std::is_trivially_destructible_v<PrincipalLine>,
              "the abort longjmps over search frames, which must own nothing to destroy");

int LMRTable[64][64];

const int LateMovePruningCounts[2][9] = {
    {0, 2, 4, 6, 9, 13, 18, 24, 30},
    {0, 4, 7, 12, 18, 26, 36, 47, 60},
};

// Indexed by improving.
static constexpr int CounterMoveHistoryLimit[2] = {0, -1000};
static constexpr int CounterMovePruningDepth[2] = {3, 2};
static constexpr int FollowUpMoveHistoryLimit[2] = {-2000, -4000};
static constexpr int FollowUpMovePruningDepth[2] = {3, 2};
static constexpr int FutilityPruningHistoryLimit[2] = {12000, 6000};

void initSearch() {
  for (int depth = 1; depth < 64; depth++)
    for (int played = 1; played < 64; played++)
      LMRTable[depth][played] = static_cast<int>(0.75 + std::log(depth) * std::log(played) / 2.25);
}

static int lmrLookup(int depth, int played) { return LMRTable[std::min(depth, 63)][std::min(played, 63)]; }

static void abortIfStopped(Thread* thread) {
  const bool stopped = terminateSearchEarly(thread) && !IS_PONDERING.load(std::memory_order_relaxed);
  if (stopped || ABORT_SIGNAL.load(std::memory_order_relaxed)) std::longjmp(thread->abortJump, 1);
}

// Only the owner writes its counter, so a plain load and store suffice.
static uint64_t countNode(Thread* thread) {
  const uint64_t nodes = thread->nodes.load(std::memory_order_relaxed) + 1;
  thread->nodes.store(nodes, std::memory_order_relaxed);
  return nodes;
}

// Alternates +1 and -1 with the node counter, so that repetitions are not all alike.
static int drawScore(uint64_t nodes) { return 1 - static_cast<int>(nodes & 2); }

static void extendLine(PrincipalLine* pv, Move move, const PrincipalLine* child) {
  pv->line[0] = move;
  std::copy(child->line, child->line + child->length, pv->line + 1);
  pv->length = child->length + 1;
}

static bool inMoveList(Move move, const Move* list, int length) {
  return std::find(list, list + length, move) != list + length;
}

// Moves already chosen by earlier MultiPV lines of this depth.
static bool moveExaminedByMultiPV(const Thread* thread, Move move) {
  return inMoveList(move, thread->bestMoves, thread->multiPV);
}

static bool moveIsInRootMoves(const SearchLimits* limits, Move move) {
  return inMoveList(move, limits->rootMoveList, 256);
}

// Root moves that this line may not search: those of earlier MultiPV lines, the
// ones the tablebases ruled out, and those outside a searchmoves list.
static bool rootMoveFiltered(const Thread* thread, Move move) {
  const SearchLimits* limits = thread->limits;
  return moveExaminedByMultiPV(thread, move) || inMoveList(move, limits->skippedRootMoves, 256) ||
         (limits->useRootMoveList && !moveIsInRootMoves(limits, move));
}

int moveBestCaseValue(const Board* board) {
  const Bitboard theirs = board->colours[!board->turn];
  int value = SEEPieceValues[PAWN];
  for (int type = QUEEN; type >= KNIGHT; type--)
    if (board->pieces[type] & theirs) {
      value = SEEPieceValues[type];
      break;
    }
  const Bitboard seventh = board->turn == WHITE ? Ranks[6] : Ranks[1];
  if (board->pieces[PAWN] & board->colours[board->turn] & seventh) value += SEEPieceValues[QUEEN] - SEEPieceValues[PAWN];
  return value;
}

// Replays a move known to be legal, as apply would.
static void replayMove(Thread* thread, Board* board, Move move) {
  thread->playedMoves[thread->height] = move;
  thread->movedPieces[thread->height] = pieceType(board->squares[moveFrom(move)]);
  applyMove(board, move, &thread->undoRecords[thread->height]);
  thread->height++;
}

struct SingularResult {
  bool multiCut;
  int value;  // the node's score on a multi-cut, else the extension
};

// Is the table move, just played, far better than every alternative? Takes it
// back, searches the others against a lowered bound, and plays it again.
static SingularResult singularity(Thread* thread, Move hashMove, int hashValue, int depth, int beta) {
  Board* board = &thread->board;
  const int shiftedBeta = std::max(hashValue - depth, -MATE_SCORE);
  revert(thread, board, hashMove);

  MovePicker mp;
  PrincipalLine childLine;
  initSingularMovePicker(&mp, thread, hashMove);
  int value = -MATE_SCORE, tacticals = 0, quiets = 0, skip = 0;
  Move move = NONE_MOVE;
  while ((move = selectNextMove(&mp, board, skip)) != NONE_MOVE) {
    if (!apply(thread, board, move)) continue;
    value = -search(thread, &childLine, -shiftedBeta - 1, -shiftedBeta, depth / 2 - 1);
    revert(thread, board, move);
    if (value > shiftedBeta) break;
    (moveIsTactical(board, move) ? tacticals : quiets)++;
    skip = quiets > 5;
    if (tacticals > 2 && quiets > 5) break;
  }

  if (value > shiftedBeta && shiftedBeta >= beta) {
    if (!moveIsTactical(board, move)) updateKillerMoves(thread, move);
    return {true, shiftedBeta};
  }
  replayMove(thread, board, hashMove);
  return {false, value <= shiftedBeta};
}

static int quietReduction(Thread* thread, const MovePicker* mp, Move move, int depth, int movesPlayed, int hist,
                          bool pvNode, bool improving, bool inCheck) {
  int r = lmrLookup(depth, movesPlayed);
  r += !pvNode;
  r += !improving;
  r += inCheck && pieceType(thread->board.squares[moveTo(move)]) == KING;
  r -= mp->stage < STAGE_QUIETS;
  r -= std::max(-2, std::min(2, hist / 5000));
  return r;
}

static int noisyReduction(const Thread* thread, int hist) {
  const int givesCheck = thread->board.checkers != 0;
  return 3 - givesCheck - std::max(0, (hist + 4000) / 2000);
}

int search(Thread* thread, PrincipalLine* pv, int alpha, int beta, int depth) {
  Board* const board = &thread->board;
  const bool pvNode = alpha != beta - 1;
  const bool rootNode = thread->height == 0;
  const bool inCheck = board->checkers != 0;
  const int height = thread->height;
  const int oldAlpha = alpha;

  if (depth <= 0 && !inCheck) return qsearch(thread, pv, alpha, beta);

  prefetchTTEntry(board->hash);
  pv->length = 0;
  thread->seldepth = rootNode ? 0 : std::max(thread->seldepth, height);
  const uint64_t nodes = countNode(thread);
  abortIfStopped(thread);

  if (!rootNode) {
    if (boardIsDrawn(board, height)) return drawScore(nodes);
    if (height >= MAX_PLY) return evaluateBoard(thread, board);
    const int mateAlpha = std::max(alpha, -MATE_SCORE + height);
    if (mateAlpha >= std::min(beta, MATE_SCORE - height - 1)) return mateAlpha;
  }
  depth = std::max(0, depth);

  Move hashMove = NONE_MOVE;
  int hashValue = 0, hashEval = NO_SCORE, hashDepth = 0, hashBound = BOUND_NONE;
  const bool hashHit = getTTEntry(board->hash, height, &hashMove, &hashValue, &hashEval, &hashDepth, &hashBound);
  if (hashHit && hashDepth >= depth && (depth == 0 || !pvNode)) {
    if (hashBound == BOUND_EXACT || (hashBound == BOUND_LOWER && hashValue >= beta) ||
        (hashBound == BOUND_UPPER && hashValue <= alpha))
      return hashValue;
  }

  if (!rootNode) {
    const unsigned wdl = tablebasesProbeWDL(board, depth, height);
    if (wdl != TB_PROBE_FAILED) {
      thread->tbhits.store(thread->tbhits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      const int value = wdl == WDL_LOSS ? -TB_WIN_SCORE + height : wdl == WDL_WIN ? TB_WIN_SCORE - height : 0;
      const int bound = wdl == WDL_LOSS ? BOUND_UPPER : wdl == WDL_WIN ? BOUND_LOWER : BOUND_EXACT;
      if (bound == BOUND_EXACT || (bound == BOUND_LOWER && value >= beta) || (bound == BOUND_UPPER && value <= alpha)) {
        storeTTEntry(board->hash, NONE_MOVE, valueToTT(value, height), NO_SCORE, depth, bound);
        return value;
      }
      hashBound = bound;
    }
  }

  const int eval = hashEval != NO_SCORE ? hashEval : evaluateBoard(thread, board);
  thread->staticEvals[height] = eval;
  const bool improving = height >= 2 && thread->staticEvals[height - 2] < eval;
  thread->killers[height + 1][0] = thread->killers[height + 1][1] = NONE_MOVE;

  PrincipalLine childLine;
  childLine.length = 0;

  if (!pvNode && !inCheck) {
    if (depth <= 8 && eval - 75 * depth > beta) return eval;
    if (depth <= 5 && eval + 3000 <= alpha) return eval;

    if (eval >= beta && depth >= 2 && thread->playedMoves[height - 1] != NULL_MOVE &&
        thread->playedMoves[height - 2] != NULL_MOVE && boardHasNonPawnMaterial(board, board->turn) &&
        !(hashHit && (hashBound & BOUND_UPPER) && hashValue < beta)) {
      const int r = 4 + depth / 6 + std::min(3, (eval - beta) / 200);
      apply(thread, board, NULL_MOVE);
      const int value = -search(thread, &childLine, -beta, -beta + 1, depth - r);
      revert(thread, board, NULL_MOVE);
      if (value >= beta) return beta;
    }
  }

  MovePicker mp;
  Move move;
  if (!pvNode && depth >= 5 && std::abs(beta) < MATE_BOUND && eval + moveBestCaseValue(board) >= beta + 80) {
    const int shiftedBeta = std::min(beta + 80, MATE_BOUND - 1);
    initNoisyMovePicker(&mp, thread, shiftedBeta - eval);
    while ((move = selectNextMove(&mp, board, 1)) != NONE_MOVE) {
      if (!apply(thread, board, move)) continue;
      int value = 0;
      if (depth >= 10) value = -qsearch(thread, &childLine, -shiftedBeta, -shiftedBeta + 1);
      if (depth < 10 || value >= shiftedBeta)
        value = -search(thread, &childLine, -shiftedBeta, -shiftedBeta + 1, depth - 4);
      revert(thread, board, move);
      if (value >= shiftedBeta) return value;
    }
  }

  Move quietsSearched[MAX_MOVES], noisySearched[MAX_MOVES];
  int quietCount = 0, noisyCount = 0, movesPlayed = 0, movesPicked = 0, pruneQuiets = 0;
  int best = -MATE_SCORE;
  Move bestMove = NONE_MOVE;

  initMovePicker(&mp, thread, hashMove);
  while ((move = selectNextMove(&mp, board, pruneQuiets)) != NONE_MOVE) {
    if (rootNode && rootMoveFiltered(thread, move)) continue;

    movesPicked++;
    const bool isQuiet = !moveIsTactical(board, move);
    int hist = 0, counterHist = 0, followupHist = 0;
    if (isQuiet)
      getHistory(thread, move, &hist, &counterHist, &followupHist);
    else
      hist = getCaptureHistory(thread, move);

    if (best > -MATE_BOUND) {
      if (depth <= 8 && movesPicked >= LateMovePruningCounts[improving][depth]) pruneQuiets = 1;
      if (isQuiet && depth <= 8) {
        if (eval + 65 * depth <= alpha && hist < FutilityPruningHistoryLimit[improving]) pruneQuiets = 1;
        if (eval + 65 * depth + 209 < alpha) pruneQuiets = 1;
      }
      if (isQuiet && mp.stage > STAGE_COUNTER) {
        const int lmrDepth = depth - lmrLookup(depth, movesPlayed);
        if (counterHist < CounterMoveHistoryLimit[improving] && lmrDepth <= CounterMovePruningDepth[improving])
          continue;
        if (followupHist < FollowUpMoveHistoryLimit[improving] && lmrDepth <= FollowUpMovePruningDepth[improving])
          continue;
      }
      if (depth <= 9 && mp.stage > STAGE_WINNING_NOISY &&
          !staticExchangeEvaluation(board, move, isQuiet ? -64 * depth : -19 * depth * depth))
        continue;
    }

    if (!apply(thread, board, move)) continue;
    movesPlayed++;
    (isQuiet ? quietsSearched[quietCount++] : noisySearched[noisyCount++]) = move;

    if (rootNode && thread->index == 0 && elapsedTime(thread->progress) > 2500)
      uciReportCurrentMove(board, move, movesPlayed + thread->multiPV, thread->depth);

    int extension;
    if (rootNode) {
      extension = 0;
    } else if (depth >= 8 && move == hashMove && hashDepth >= depth - 2 && (hashBound & BOUND_LOWER)) {
      const SingularResult singular = singularity(thread, hashMove, hashValue, depth, beta);
      if (singular.multiCut) return singular.value;
      extension = singular.value;
    } else {
      extension = inCheck;
    }
    const int newDepth = depth + extension;

    int value = 0;
    if (depth > 2 && movesPlayed > 1) {
      int r = isQuiet ? quietReduction(thread, &mp, move, depth, movesPlayed, hist, pvNode, improving, inCheck)
                      : noisyReduction(thread, hist);
      r = std::max(1, r);
      if (r >= depth) r = depth - 1;
      value = -search(thread, &childLine, -alpha - 1, -alpha, newDepth - r);
      if (r != 1 && value > alpha) value = -search(thread, &childLine, -alpha - 1, -alpha, newDepth - 1);
    } else if (!pvNode || movesPlayed > 1) {
      value = -search(thread, &childLine, -alpha - 1, -alpha, newDepth - 1);
    }
    if (pvNode && (movesPlayed == 1 || value > alpha)) value = -search(thread, &childLine, -beta, -alpha, newDepth - 1);

    revert(thread, board, move);

    if (value > best) {
      best = value;
      bestMove = move;
      if (value > alpha) {
        extendLine(pv, move, &childLine);
        if (best >= beta) break;
        alpha = value;
      }
    }
  }

  if (movesPlayed == 0) return inCheck ? -MATE_SCORE + height : 0;

  prefetchTTEntry(board->hash);
  const bool storeHere = !(rootNode && thread->multiPV > 0);

  if (best >= beta) {
    if (!moveIsTactical(board, bestMove)) updateHistoryHeuristics(thread, quietsSearched, quietCount, depth);
    updateCaptureHistories(thread, bestMove, noisySearched, noisyCount, depth);
    if (storeHere) storeTTEntry(board->hash, bestMove, valueToTT(best, height), eval, depth, BOUND_LOWER);
    return best;
  }

  if (storeHere)
    storeTTEntry(board->hash, bestMove, valueToTT(best, height), eval, depth,
                 best > oldAlpha ? BOUND_EXACT : BOUND_UPPER);
  return best;
}

int qsearch(Thread* thread, PrincipalLine* pv, int alpha, int beta) {
  Board* const board = &thread->board;
  const int height = thread->height;
  const int oldAlpha = alpha;

  prefetchTTEntry(board->hash);
  pv->length = 0;
  thread->seldepth = std::max(thread->seldepth, height);
  const uint64_t nodes = countNode(thread);
  abortIfStopped(thread);

  if (boardIsDrawn(board, height)) return drawScore(nodes);
  if (height >= MAX_PLY) return evaluateBoard(thread, board);

  Move hashMove = NONE_MOVE;
  int hashValue = 0, hashEval = NO_SCORE, hashDepth = 0, hashBound = BOUND_NONE;
  if (getTTEntry(board->hash, height, &hashMove, &hashValue, &hashEval, &hashDepth, &hashBound)) {
    if (hashBound == BOUND_EXACT || (hashBound == BOUND_LOWER && hashValue >= beta) ||
        (hashBound == BOUND_UPPER && hashValue <= alpha))
      return hashValue;
  }

  const int eval = hashEval != NO_SCORE ? hashEval : evaluateBoard(thread, board);
  thread->staticEvals[height] = eval;

  // Standing pat: the side to move need not capture.
  int best = eval;
  alpha = std::max(alpha, eval);
  if (alpha >= beta) return eval;

  // Not even the best capture, with a promotion, could reach alpha.
  if (alpha - eval > std::max(150, moveBestCaseValue(board))) return eval;

  MovePicker mp;
  PrincipalLine childLine;
  Move move, bestMove = NONE_MOVE;
  initNoisyMovePicker(&mp, thread, std::max(1, alpha - eval - 110));
  while ((move = selectNextMove(&mp, board, 1)) != NONE_MOVE) {
    if (!apply(thread, board, move)) continue;
    const int value = -qsearch(thread, &childLine, -beta, -alpha);
    revert(thread, board, move);

    if (value > best) {
      best = value;
      bestMove = move;
      if (value > alpha) {
        alpha = value;
        extendLine(pv, move, &childLine);
        if (value >= beta) break;
      }
    }
  }

  const int bound = best >= beta ? BOUND_LOWER : best > oldAlpha ? BOUND_EXACT : BOUND_UPPER;
  storeTTEntry(board->hash, bestMove, valueToTT(best, height), eval, 0, bound);
  return best;
}
