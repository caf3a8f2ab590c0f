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
      if (mainThread && limits->multiPV > 1) {
        thread->linePVs[line] = thread->pv;
        thread->lineSeldepths[line] = thread->seldepth;
      }
    }

    if (!mainThread) continue;

    // The answer is the best of the lines, which need not be the first searched.
    const int best = limits->multiPV > 1 ? reportLinesInOrder(thread) : 0;
    const int depth = thread->depth;
    progress->depth = depth;
    progress->values[depth] = thread->values[best];
    progress->bestMoves[depth] = thread->bestMoves[best];
    progress->ponderMoves[depth] = thread->ponderMoves[best];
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

namespace {

// From this depth on the window opens this wide around line 0's last score; each
// failure widens it by half.
constexpr int AspirationDepth = 5;
constexpr int AspirationInitialDelta = 10;

}  // namespace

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

    // Several lines are reported together once the depth is complete.
    if (mainThread && thread->limits->multiPV == 1 && (inside || elapsedTime(thread->progress) >= VerboseReportDelay))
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

namespace {

struct InfoFields {
  int depth, seldepth, multiPV, value;
  const char* bound;  // the text between the score and the time field
  int elapsed;
  unsigned long long nodes, tbhits;
};

void printInfo(const InfoFields& f, const Move* pv, int length, int chess960) {
  const int hashfull = hashfullTT();
  const int nps = static_cast<int>(1000 * (f.nodes / (f.elapsed + 1)));
  const char* type = "cp";
  int score = f.value;
  if (std::abs(f.value) >= MATE_BOUND) {
    type = "mate";
    score = movesToMate(f.value);
  }

  // The line is written in pieces; holding the stream keeps a reply of the reading
  // thread (readyok during an open-ended search) from landing inside it.
  flockfile(stdout);
  std::printf("info depth %d seldepth %d multipv %d score %s %d%stime %d nodes %llu nps %d tbhits %llu hashfull %d pv ",
              f.depth, f.seldepth, f.multiPV, type, score, f.bound, f.elapsed, f.nodes, nps, f.tbhits, hashfull);
  char text[6];
  for (int i = 0; i < length; i++) {
    moveToString(pv[i], text, chess960);
    std::printf("%s ", text);
  }
  std::printf("\n");
  std::fflush(stdout);
  funlockfile(stdout);
}

InfoFields searchFields(Thread* threads, int seldepth, int multiPV, int value, const char* bound) {
  const Thread* main = &threads[0];
  return {main->depth,
          seldepth,
          multiPV,
          value,
          bound,
          static_cast<int>(elapsedTime(main->progress)),
          nodesSearchedThreadPool(threads),
          tbhitsThreadPool(threads)};
}

}  // namespace

void uciReport(Thread* threads, int alpha, int beta, int value) {
  const Thread* main = &threads[0];
  const int bounded = std::max(alpha, std::min(value, beta));
  const char* boundText = bounded >= beta ? " lowerbound " : bounded <= alpha ? " upperbound " : " ";
  printInfo(searchFields(threads, main->seldepth, main->multiPV + 1, bounded, boundText), main->pv.line,
            main->pv.length, main->board.chess960);
}

int reportLinesInOrder(Thread* thread) {
  const int count = thread->limits->multiPV;
  // A stable insertion sort by value, best first.
  int order[MAX_MOVES];
  for (int i = 0; i < count; i++) {
    int at = i;
    for (; at > 0 && thread->values[order[at - 1]] < thread->values[i]; at--) order[at] = order[at - 1];
    order[at] = i;
  }
  for (int rank = 0; rank < count; rank++) {
    const int line = order[rank];
    printInfo(searchFields(thread->threads, thread->lineSeldepths[line], rank + 1, thread->values[line], " "),
              thread->linePVs[line].line, thread->linePVs[line].length, thread->board.chess960);
  }
  return order[0];
}

void uciReportNoMoves(const Board* board) {
  std::printf(board->checkers ? "info depth 0 score mate 0\n" : "info depth 0 score cp 0\n");
  std::fflush(stdout);
}

void uciReportTablebaseRoot(const Board* board, const SearchLimits* limits, Move best, Move ponder,
                            const TablebaseVerdict& verdict) {
  const Move pv[2] = {best, ponder};
  const int length = ponder == NONE_MOVE ? 1 : 2;
  const int elapsed = static_cast<int>(getRealTime() - limits->start);
  printInfo({1, length, 1, verdict.value, " ", elapsed, 0, verdict.probes}, pv, length, board->chess960);
}

void uciReportCurrentMove(Board* board, Move move, int currmove, int depth) {
  char text[6];
  moveToString(move, text, board->chess960);
  std::printf("info depth %d currmove %s currmovenumber %d\n", depth, text, currmove);
  std::fflush(stdout);
}
