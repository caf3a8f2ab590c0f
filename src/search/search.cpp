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

int LMRTable[LMRTableSize][LMRTableSize];

const int LateMovePruningCounts[2][LateMovePruningDepth + 1] = {
    {0, 2, 4, 6, 9, 13, 18, 24, 30},
    {0, 4, 7, 12, 18, 26, 36, 47, 60},
};

namespace {

// Indexed by improving.
constexpr int CounterMoveHistoryLimit[2] = {0, -1000};
constexpr int CounterMovePruningDepth[2] = {3, 2};
constexpr int FollowUpMoveHistoryLimit[2] = {-2000, -4000};
constexpr int FollowUpMovePruningDepth[2] = {3, 2};
constexpr int FutilityPruningHistoryLimit[2] = {12000, 6000};

// Late-move reductions: trunc(LMRBase + ln(depth) * ln(played) / LMRDivisor).
constexpr double LMRBase = 0.75;
constexpr double LMRDivisor = 2.25;

// Beta pruning: a static evaluation this far above beta is trusted.
constexpr int BetaPruningDepth = 8;
constexpr int BetaPruningMargin = 75;  // per ply of depth

// Alpha pruning: a static evaluation this far below alpha is hopeless.
constexpr int AlphaPruningDepth = 5;
constexpr int AlphaPruningMargin = 3000;

// Null move: R = base + depth / depth divisor + min(cap, (eval - beta) / eval divisor).
constexpr int NullMovePruningDepth = 2;
constexpr int NullMoveBaseReduction = 4;
constexpr int NullMoveDepthDivisor = 6;
constexpr int NullMoveEvalDivisor = 200;
constexpr int NullMoveEvalReductionCap = 3;

// ProbCut: a capture that beats beta by the margin at a reduced depth cuts the node.
constexpr int ProbCutDepth = 5;
constexpr int ProbCutMargin = 80;
constexpr int ProbCutReduction = 4;
constexpr int ProbCutQSearchDepth = 10;  // from here a quiescence search screens each capture first

// Futility pruning of quiet moves.
constexpr int FutilityPruningDepth = 8;
constexpr int FutilityMargin = 65;            // per ply of depth
constexpr int FutilityMarginNoHistory = 209;  // on top: pruned whatever the history says

// SEE pruning: thresholds per ply of depth (quiet) and per squared ply (noisy).
constexpr int SEEPruningDepth = 9;
constexpr int SEEQuietMargin = -64;
constexpr int SEENoisyMargin = -19;

// Singular extension of the table move.
constexpr int SingularDepth = 8;
constexpr int SingularTableDepthSlack = 2;  // the entry may be this much shallower than the node
constexpr int SingularQuietLimit = 5;       // after this many quiet alternatives, quiets are skipped
constexpr int SingularTacticalLimit = 2;

// Reductions.
constexpr int ReductionMinDepth = 3;
constexpr int QuietReductionHistoryDivisor = 5000;
constexpr int QuietReductionHistoryCap = 2;
constexpr int NoisyReductionBase = 3;
constexpr int NoisyReductionHistoryOffset = 4000;
constexpr int NoisyReductionHistoryDivisor = 2000;

// Quiescence search: delta pruning and the capture threshold below alpha.
constexpr int QSearchDeltaMargin = 150;
constexpr int QSearchCaptureMargin = 110;

}  // namespace

void initSearch() {
  for (int depth = 1; depth < LMRTableSize; depth++)
    for (int played = 1; played < LMRTableSize; played++)
      LMRTable[depth][played] = static_cast<int>(LMRBase + std::log(depth) * std::log(played) / LMRDivisor);
}

namespace {

int lmrLookup(int depth, int played) {
  return LMRTable[std::min(depth, LMRTableSize - 1)][std::min(played, LMRTableSize - 1)];
}

void abortIfStopped(Thread* thread) {
  const bool stopped = terminateSearchEarly(thread) && !IS_PONDERING.load(std::memory_order_relaxed);
  if (stopped || ABORT_SIGNAL.load(std::memory_order_relaxed)) std::longjmp(thread->abortJump, 1);
}

// Only the owner writes its counter, so a plain load and store suffice.
uint64_t countNode(Thread* thread) {
  const uint64_t nodes = thread->nodes.load(std::memory_order_relaxed) + 1;
  thread->nodes.store(nodes, std::memory_order_relaxed);
  return nodes;
}

// Whether a value known with this bound settles the node for the window.
bool boundCutsWindow(int bound, int value, int alpha, int beta) {
  return bound == BOUND_EXACT || (bound == BOUND_LOWER && value >= beta) || (bound == BOUND_UPPER && value <= alpha);
}

// Alternates +1 and -1 with the node counter, so that repetitions are not all alike.
int drawScore(uint64_t nodes) { return 1 - static_cast<int>(nodes & 2); }

void extendLine(PrincipalLine* pv, Move move, const PrincipalLine* child) {
  pv->line[0] = move;
  std::copy(child->line, child->line + child->length, pv->line + 1);
  pv->length = child->length + 1;
}

// Moves already chosen by earlier MultiPV lines of this depth.
bool moveExaminedByMultiPV(const Thread* thread, Move move) {
  return moveInList(move, thread->bestMoves, thread->multiPV);
}

bool moveIsInRootMoves(const SearchLimits* limits, Move move) {
  return moveInList(move, limits->rootMoveList, MAX_MOVES);
}

}  // namespace

bool rootMoveAllowed(const SearchLimits* limits, Move move) {
  return !moveInList(move, limits->skippedRootMoves, MAX_MOVES) &&
         (!limits->useRootMoveList || moveIsInRootMoves(limits, move));
}

int moveBestCaseValue(const Board* board) {
  const Bitboard theirs = board->colours[!board->turn];
  int value = SEEPieceValues[PAWN];
  for (int type = QUEEN; type >= KNIGHT; type--)
    if (board->pieces[type] & theirs) {
      value = SEEPieceValues[type];
      break;
    }
  if (board->pieces[PAWN] & board->colours[board->turn] & seventhRank(board->turn))
    value += SEEPieceValues[QUEEN] - SEEPieceValues[PAWN];
  return value;
}

namespace {

// Root moves that this line may not search: those of earlier MultiPV lines and
// those the limits do not allow.
bool rootMoveFiltered(const Thread* thread, Move move) {
  return moveExaminedByMultiPV(thread, move) || !rootMoveAllowed(thread->limits, move);
}

// The search's apply: also starts loading the child's table bucket, which the child
// probes after its draw and distance checks, and its pawn-king cache entry, which an
// evaluation would otherwise wait for right after the table probe.
int play(Thread* thread, Board* board, Move move) {
  if (!apply(thread, board, move)) return 0;
  prefetchTTEntry(board->hash);
  prefetchCachedPawnKingEval(thread, board);
  return 1;
}

// Starts loading what the child of a move will probe first: its table bucket and,
// in case the table has no evaluation for it, its evaluation cache entry.
void prefetchChild(Thread* thread, uint64_t childHash) {
  prefetchTTEntry(childHash);
  prefetchCachedEvaluation(thread, childHash);
}

// Replays a move known to be legal, as apply would.
void replayMove(Thread* thread, Board* board, Move move) {
  thread->playedMoves[thread->height] = move;
#if VELMORAN_NNUE
  recordChangedPieces(board, move, &thread->accumulators[thread->height + 1].changed);
#endif
  thread->movedPieces[thread->height] = pieceType(board->squares[moveFrom(move)]);
  applyMove(board, move, &thread->undoRecords[thread->height]);
  thread->height++;
}

// What null-move pruning asks of a node besides its evaluation and the table's bound.
bool nullMoveMayFollow(const Thread* thread, const Board* board, int depth) {
  const int height = thread->height;
  return depth >= NullMovePruningDepth && thread->playedMoves[height - 1] != NULL_MOVE &&
         thread->playedMoves[height - 2] != NULL_MOVE && boardHasNonPawnMaterial(board, board->turn);
}

// The search body, compiled once per node kind (a PV node has a window wider than
// one), so that zero-window nodes, nearly all of them, carry no PV tests. Callers
// that pass a zero window call the non-PV body directly.
template <bool pvNode>
int searchNode(Thread* thread, PrincipalLine* pv, int alpha, int beta, int depth);

struct SingularResult {
  bool multiCut;
  int value;  // the node's score on a multi-cut, else the extension
};

// Is the table move, just played, far better than every alternative? Takes it
// back, searches the others against a lowered bound, and plays it again.
SingularResult singularity(Thread* thread, Move hashMove, int hashValue, int depth, int beta) {
  Board* board = &thread->board;
  const int shiftedBeta = std::max(hashValue - depth, -MATE_SCORE);
  revert(thread, board, hashMove);

  MovePicker mp;
  PrincipalLine childLine;
  initSingularMovePicker(&mp, thread, hashMove);
  int value = -MATE_SCORE, tacticals = 0, quiets = 0, skip = 0;
  Move move = NONE_MOVE;
  while ((move = selectNextMove(&mp, board, skip)) != NONE_MOVE) {
    if (!play(thread, board, move)) continue;
    value = -searchNode<false>(thread, &childLine, -shiftedBeta - 1, -shiftedBeta, depth / 2 - 1);
    revert(thread, board, move);
    if (value > shiftedBeta) break;
    (moveIsTactical(board, move) ? tacticals : quiets)++;
    skip = quiets > SingularQuietLimit;
    if (tacticals > SingularTacticalLimit && quiets > SingularQuietLimit) break;
  }

  if (value > shiftedBeta && shiftedBeta >= beta) {
    if (!moveIsTactical(board, move)) updateKillerMoves(thread, move);
    return {true, shiftedBeta};
  }
  replayMove(thread, board, hashMove);
  return {false, value <= shiftedBeta};
}

int quietReduction(Thread* thread, const MovePicker* mp, Move move, int depth, int movesPlayed, int hist, bool pvNode,
                   bool improving, bool inCheck) {
  int r = lmrLookup(depth, movesPlayed);
  r += !pvNode;
  r += !improving;
  // A king stepping out of check gives back the ply the check extension added.
  r += inCheck && pieceType(thread->board.squares[moveTo(move)]) == KING;
  // The table move, the killers and the counter move have cut off before: one ply less.
  r -= pickedBeforeQuietList(mp);
  r -= std::clamp(hist / QuietReductionHistoryDivisor, -QuietReductionHistoryCap, QuietReductionHistoryCap);
  return r;
}

int noisyReduction(const Thread* thread, int hist) {
  const int givesCheck = thread->board.checkers != 0;
  const int historyCredit = std::max(0, (hist + NoisyReductionHistoryOffset) / NoisyReductionHistoryDivisor);
  return NoisyReductionBase - givesCheck - historyCredit;
}

}  // namespace

int search(Thread* thread, PrincipalLine* pv, int alpha, int beta, int depth) {
  return alpha != beta - 1 ? searchNode<true>(thread, pv, alpha, beta, depth)
                           : searchNode<false>(thread, pv, alpha, beta, depth);
}

namespace {

template <bool pvNode>
int searchNode(Thread* thread, PrincipalLine* pv, int alpha, int beta, int depth) {
  Board* const board = &thread->board;
  const bool rootNode = thread->height == 0;
  const bool inCheck = board->checkers != 0;
  const int height = thread->height;
  const int oldAlpha = alpha;

  if (depth <= 0 && !inCheck) return qsearch(thread, pv, alpha, beta);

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

  // About two in five of the nodes that could try a null move do: start loading its
  // child's bucket now, so that the fetch overlaps this node's own probe.
  const bool nullMoveAllowed = !pvNode && !inCheck && nullMoveMayFollow(thread, board, depth);
  if (nullMoveAllowed) prefetchTTEntry(hashAfterNullMove(board));

  Move hashMove = NONE_MOVE;
  int hashValue = 0, hashEval = NO_SCORE, hashDepth = 0, hashBound = BOUND_NONE;
  const bool hashHit = getTTEntry(board->hash, height, &hashMove, &hashValue, &hashEval, &hashDepth, &hashBound);
  if (hashHit && hashDepth >= depth && (depth == 0 || !pvNode) && boundCutsWindow(hashBound, hashValue, alpha, beta))
    return hashValue;
  // The table move is searched first, after the pruning below: start loading its child now.
  if (hashMove != NONE_MOVE) prefetchChild(thread, hashAfterMove(board, hashMove));

  if (!rootNode) {
    const unsigned wdl = tablebasesProbeWDL(board, depth, height);
    if (wdl != TB_PROBE_FAILED) {
      thread->tbhits.store(thread->tbhits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      const int value = wdl == WDL_LOSS ? -TB_WIN_SCORE + height : wdl == WDL_WIN ? TB_WIN_SCORE - height : 0;
      const int bound = wdl == WDL_LOSS ? BOUND_UPPER : wdl == WDL_WIN ? BOUND_LOWER : BOUND_EXACT;
      if (boundCutsWindow(bound, value, alpha, beta)) {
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
    // Beta pruning.
    if (depth <= BetaPruningDepth && eval - BetaPruningMargin * depth > beta) return eval;
    // Alpha pruning.
    if (depth <= AlphaPruningDepth && eval + AlphaPruningMargin <= alpha) return eval;

    // Null move: passing still holds beta, so a real move would too.
    if (nullMoveAllowed && eval >= beta && !(hashHit && (hashBound & BOUND_UPPER) && hashValue < beta)) {
      const int r = NullMoveBaseReduction + depth / NullMoveDepthDivisor +
                    std::min(NullMoveEvalReductionCap, (eval - beta) / NullMoveEvalDivisor);
      play(thread, board, NULL_MOVE);
      const int value = -searchNode<false>(thread, &childLine, -beta, -beta + 1, depth - r);
      revert(thread, board, NULL_MOVE);
      if (value >= beta) return beta;
    }
  }

  MovePicker mp;
  Move move;
  // ProbCut.
  if (!pvNode && depth >= ProbCutDepth && std::abs(beta) < MATE_BOUND &&
      eval + moveBestCaseValue(board) >= beta + ProbCutMargin) {
    const int shiftedBeta = std::min(beta + ProbCutMargin, MATE_BOUND - 1);
    initNoisyMovePicker(&mp, thread, shiftedBeta - eval);
    while ((move = selectNextMove(&mp, board, 1)) != NONE_MOVE) {
      if (!play(thread, board, move)) continue;
      int value = 0;
      if (depth >= ProbCutQSearchDepth) value = -qsearch(thread, &childLine, -shiftedBeta, -shiftedBeta + 1);
      if (depth < ProbCutQSearchDepth || value >= shiftedBeta)
        value = -searchNode<false>(thread, &childLine, -shiftedBeta, -shiftedBeta + 1, depth - ProbCutReduction);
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
    prefetchChild(thread, hashAfterMove(board, move));

    movesPicked++;
    const bool isQuiet = !moveIsTactical(board, move);
    int hist = 0, counterHist = 0, followupHist = 0;
    if (isQuiet) getHistory(&mp, move, &hist, &counterHist, &followupHist);
    else hist = getCaptureHistory(thread, move);

    if (best > -MATE_BOUND) {
      // Late-move pruning.
      if (depth <= LateMovePruningDepth && movesPicked >= LateMovePruningCounts[improving][depth]) pruneQuiets = 1;
      // Futility pruning.
      if (isQuiet && depth <= FutilityPruningDepth) {
        const int futilityValue = eval + FutilityMargin * depth;
        if (futilityValue <= alpha && hist < FutilityPruningHistoryLimit[improving]) pruneQuiets = 1;
        if (futilityValue + FutilityMarginNoHistory < alpha) pruneQuiets = 1;
      }
      // Continuation-history pruning.
      if (isQuiet && pickedAfterKillers(&mp)) {
        const int lmrDepth = depth - lmrLookup(depth, movesPlayed);
        if (counterHist < CounterMoveHistoryLimit[improving] && lmrDepth <= CounterMovePruningDepth[improving])
          continue;
        if (followupHist < FollowUpMoveHistoryLimit[improving] && lmrDepth <= FollowUpMovePruningDepth[improving])
          continue;
      }
      // SEE pruning.
      const int seeThreshold = isQuiet ? SEEQuietMargin * depth : SEENoisyMargin * depth * depth;
      if (depth <= SEEPruningDepth && !pickedTableOrWinningNoisy(&mp) &&
          !staticExchangeEvaluation(board, move, seeThreshold))
        continue;
    }

    if (!play(thread, board, move)) continue;
    movesPlayed++;
    (isQuiet ? quietsSearched[quietCount++] : noisySearched[noisyCount++]) = move;

    if (rootNode && thread->index == 0 && elapsedTime(thread->progress) > VerboseReportDelay)
      uciReportCurrentMove(board, move, movesPlayed + thread->multiPV, thread->depth);

    int extension;
    if (rootNode) {
      extension = 0;
    } else if (depth >= SingularDepth && move == hashMove && hashDepth >= depth - SingularTableDepthSlack &&
               (hashBound & BOUND_LOWER)) {
      // Singular extension.
      const SingularResult singular = singularity(thread, hashMove, hashValue, depth, beta);
      if (singular.multiCut) return singular.value;
      extension = singular.value;
    } else {
      extension = inCheck;  // check extension
    }
    const int newDepth = depth + extension;

    // Reductions: late moves first get a reduced zero-window search.
    int value = 0;
    if (depth >= ReductionMinDepth && movesPlayed > 1) {
      int r = isQuiet ? quietReduction(thread, &mp, move, depth, movesPlayed, hist, pvNode, improving, inCheck)
                      : noisyReduction(thread, hist);
      r = std::max(1, r);
      if (r >= depth) r = depth - 1;
      value = -searchNode<false>(thread, &childLine, -alpha - 1, -alpha, newDepth - r);
      if (r != 1 && value > alpha) value = -searchNode<false>(thread, &childLine, -alpha - 1, -alpha, newDepth - 1);
    } else if (!pvNode || movesPlayed > 1) {
      value = -searchNode<false>(thread, &childLine, -alpha - 1, -alpha, newDepth - 1);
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

}  // namespace

int qsearch(Thread* thread, PrincipalLine* pv, int alpha, int beta) {
  Board* const board = &thread->board;
  const int height = thread->height;
  const int oldAlpha = alpha;

  pv->length = 0;
  thread->seldepth = std::max(thread->seldepth, height);
  const uint64_t nodes = countNode(thread);
  abortIfStopped(thread);

  if (boardIsDrawn(board, height)) return drawScore(nodes);
  if (height >= MAX_PLY) return evaluateBoard(thread, board);

  Move hashMove = NONE_MOVE;
  int hashValue = 0, hashEval = NO_SCORE, hashDepth = 0, hashBound = BOUND_NONE;
  if (getTTEntry(board->hash, height, &hashMove, &hashValue, &hashEval, &hashDepth, &hashBound) &&
      boundCutsWindow(hashBound, hashValue, alpha, beta))
    return hashValue;

  const int eval = hashEval != NO_SCORE ? hashEval : evaluateBoard(thread, board);
  thread->staticEvals[height] = eval;

  // Standing pat: the side to move need not capture.
  int best = eval;
  alpha = std::max(alpha, eval);
  if (alpha >= beta) return eval;

  // Not even the best capture, with a promotion, could reach alpha.
  if (alpha - eval > std::max(QSearchDeltaMargin, moveBestCaseValue(board))) return eval;

  MovePicker mp;
  PrincipalLine childLine;
  Move move, bestMove = NONE_MOVE;
  initNoisyMovePicker(&mp, thread, std::max(1, alpha - eval - QSearchCaptureMargin));
  while ((move = selectNextMove(&mp, board, 1)) != NONE_MOVE) {
    prefetchChild(thread, hashAfterMove(board, move));
    if (!play(thread, board, move)) continue;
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
