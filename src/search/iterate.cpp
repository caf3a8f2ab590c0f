// Iterative deepening with aspiration windows, and the info lines of the main thread.

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include "board/movegen.h"
#include "search/search.h"
#include "search/timeman.h"

void* iterativeDeepening(void* argument) {
  Thread* thread = static_cast<Thread*>(argument);
  SearchProgress* const progress = thread->progress;
  const SearchLimits* const limits = thread->limits;
  const bool mainThread = thread->index == 0;

  // An abort in search or qsearch lands here; the interrupted iteration is dropped.
  if (setjmp(thread->abortJump)) return nullptr;

  for (thread->depth = 1; thread->depth < MAX_PLY; thread->depth++) {
    for (thread->multiPV = 0; thread->multiPV < limits->multiPV; thread->multiPV++) {
      const int line = thread->multiPV;
      thread->values[line] = aspirationWindow(thread);
      thread->bestMoves[line] = thread->pv.line[0];
      thread->ponderMoves[line] = thread->pv.length >= 2 ? thread->pv.line[1] : NONE_MOVE;
    }

    if (!mainThread) continue;

    const int depth = thread->depth;
    progress->depth = depth;
    progress->values[depth] = thread->values[0];
    progress->bestMoves[depth] = thread->bestMoves[0];
    progress->ponderMoves[depth] = thread->ponderMoves[0];
    updateTimeManagment(progress, limits, depth);

    if (IS_PONDERING.load(std::memory_order_relaxed)) continue;
    if (terminateTimeManagment(progress, limits)) break;
    if (limits->useDepthLimit && depth >= limits->maxDepth) break;
    if (mateLimitReached(progress, limits)) break;
  }
  return nullptr;
}

bool mateLimitReached(const SearchProgress* progress, const SearchLimits* limits) {
  if (!limits->useMateLimit || progress->depth == 0) return false;
  const int value = progress->values[progress->depth];
  return value >= MATE_BOUND && movesToMate(value) <= limits->maxMate;
}

// From this depth on the window opens this wide around line 0's last score; each
// failure widens it by half.
static constexpr int AspirationDepth = 5;
static constexpr int AspirationInitialDelta = 10;

int aspirationWindow(Thread* thread) {
  const bool mainThread = thread->index == 0;
  const int depth = thread->depth;
  int alpha = -MATE_SCORE, beta = MATE_SCORE, delta = AspirationInitialDelta, searchDepth = depth;

  // Later lines of a depth centre on the score line 0 just got.
  if (depth >= AspirationDepth) {
    alpha = std::max(-MATE_SCORE, thread->values[0] - delta);
    beta = std::min(MATE_SCORE, thread->values[0] + delta);
  }

  while (true) {
    const int value = search(thread, &thread->pv, alpha, beta, std::max(1, searchDepth));
    const bool inside = alpha < value && value < beta;

    if (mainThread && (inside || elapsedTime(thread->progress) >= VerboseReportDelay))
      uciReport(thread->threads, alpha, beta, value);
    if (inside) return value;

    if (value <= alpha) {
      beta = (alpha + beta) / 2;
      alpha = std::max(-MATE_SCORE, alpha - delta);
      searchDepth = depth;
    } else {
      beta = std::min(MATE_SCORE, beta + delta);
      // Mate scores keep the depth: shallower searches would not confirm them.
      searchDepth -= std::abs(value) <= MATE_SCORE / 2;
    }
    delta += delta / 2;
  }
}

void uciReport(Thread* threads, int alpha, int beta, int value) {
  const Thread* main = &threads[0];
  const int hashfull = hashfullTT();
  const int elapsed = static_cast<int>(elapsedTime(main->progress));
  const unsigned long long nodes = nodesSearchedThreadPool(threads);
  const unsigned long long tbhits = tbhitsThreadPool(threads);
  const int nps = static_cast<int>(1000 * (nodes / (elapsed + 1)));

  const int bounded = std::max(alpha, std::min(value, beta));
  const char* type = "cp";
  int score = bounded;
  if (std::abs(bounded) >= MATE_BOUND) {
    type = "mate";
    score = movesToMate(bounded);
  }
  const char* boundText = bounded >= beta ? " lowerbound " : bounded <= alpha ? " upperbound " : " ";

  // The line is written in pieces; holding the stream keeps a reply of the reading
  // thread (readyok during an open-ended search) from landing inside it.
  flockfile(stdout);
  std::printf("info depth %d seldepth %d multipv %d score %s %d%stime %d nodes %llu nps %d tbhits %llu hashfull %d pv ",
              main->depth, main->seldepth, main->multiPV + 1, type, score, boundText, elapsed, nodes, nps, tbhits,
              hashfull);
  char text[6];
  for (int i = 0; i < main->pv.length; i++) {
    moveToString(main->pv.line[i], text, main->board.chess960);
    std::printf("%s ", text);
  }
  std::printf("\n");
  std::fflush(stdout);
  funlockfile(stdout);
}

void uciReportCurrentMove(Board* board, Move move, int currmove, int depth) {
  char text[6];
  moveToString(move, text, board->chess960);
  std::printf("info depth %d currmove %s currmovenumber %d\n", depth, text, currmove);
  std::fflush(stdout);
}
