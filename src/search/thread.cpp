#include "search/thread.h"

#include <cstring>
#include <new>
#include <pthread.h>

#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"

std::atomic<int> ABORT_SIGNAL{0};
std::atomic<int> IS_PONDERING{0};
int ContemptDrawPenalty = 0;
int ContemptComplexity = 0;

Thread* createThreadPool(int threadCount) {
  if (threadCount < 1 || threadCount > MAX_THREADS) return nullptr;
  Thread* threads = new (std::nothrow) Thread[threadCount]();
  SearchProgress* progress = threads ? new (std::nothrow) SearchProgress() : nullptr;
  if (!progress) {
    delete[] threads;
    return nullptr;
  }

  for (int i = 0; i < threadCount; i++) {
    Thread* thread = &threads[i];
    thread->index = i;
    thread->threadCount = threadCount;
    thread->threads = threads;
    thread->progress = progress;
    thread->staticEvals = &thread->staticEvalStack[4];
    thread->playedMoves = &thread->playedMoveStack[4];
    thread->movedPieces = &thread->movedPieceStack[4];
  }
  return threads;
}

void deleteThreadPool(Thread* threads) {
  delete threads->progress;
  delete[] threads;
}

void resetThreadPool(Thread* threads) {
  for (int i = 0; i < threads->threadCount; i++) {
    Thread* thread = &threads[i];
    std::memset(thread->evalCache, 0, sizeof thread->evalCache);
    std::memset(static_cast<void*>(thread->pawnKingCache), 0, sizeof thread->pawnKingCache);
    std::memset(thread->killers, 0, sizeof thread->killers);
    std::memset(thread->counterMoves, 0, sizeof thread->counterMoves);
    std::memset(thread->history, 0, sizeof thread->history);
    std::memset(thread->captureHistory, 0, sizeof thread->captureHistory);
    std::memset(thread->contHistory, 0, sizeof thread->contHistory);
  }
}

void newSearchThreadPool(Thread* threads, Board* board, SearchLimits* limits, SearchProgress* progress) {
  // Contempt is kept from White's point of view.
  int contempt = packScore(ContemptDrawPenalty + ContemptComplexity, ContemptDrawPenalty);
  if (board->turn == BLACK) contempt = -contempt;

  for (int i = 0; i < threads->threadCount; i++) {
    Thread* thread = &threads[i];
    thread->limits = limits;
    thread->progress = progress;
    thread->height = 0;
    thread->nodes.store(0, std::memory_order_relaxed);
    thread->tbhits.store(0, std::memory_order_relaxed);
    std::memcpy(static_cast<void*>(&thread->board), board, sizeof(Board));
    thread->board.thread = thread;
    thread->contempt = contempt;
  }
}

uint64_t nodesSearchedThreadPool(Thread* threads) {
  uint64_t nodes = 0;
  for (int i = 0; i < threads->threadCount; i++) nodes += threads[i].nodes.load(std::memory_order_relaxed);
  return nodes;
}

uint64_t tbhitsThreadPool(Thread* threads) {
  uint64_t tbhits = 0;
  for (int i = 0; i < threads->threadCount; i++) tbhits += threads[i].tbhits.load(std::memory_order_relaxed);
  return tbhits;
}

static bool moveInList(Move move, const Move* list, int length) {
  for (int i = 0; i < length; i++)
    if (list[i] == move) return true;
  return false;
}

// A search that completed no depth, or whose answer is not a legal root move (a
// root with every move filtered out), still plays a legal move: the best one of
// the interrupted first iteration, else the first legal move the limits allow.
static Move fallbackMove(Thread* main, const Move* legal, int count) {
  if (main->pv.length > 0 && moveInList(main->pv.line[0], legal, count)) return main->pv.line[0];
  const SearchLimits* limits = main->limits;
  for (int i = 0; i < count; i++)
    if ((!limits->useRootMoveList || moveInList(legal[i], limits->rootMoveList, 256)) &&
        !moveInList(legal[i], limits->skippedRootMoves, 256))
      return legal[i];
  return legal[0];
}

void getBestMove(Thread* threads, Board* board, SearchLimits* limits, Move* best, Move* ponder) {
  SearchProgress* progress = threads->progress;
  *progress = SearchProgress{};

  Move legal[MAX_MOVES];
  const int count = genAllLegalMoves(board, legal);
  *best = *ponder = NONE_MOVE;
  if (count == 0) return;

  if (!limits->useRootMoveList && limits->multiPV == 1 && tablebasesProbeDTZ(board, limits, best, ponder))
    return;

  ABORT_SIGNAL.store(0, std::memory_order_relaxed);
  updateTT();
  initTimeManagment(progress, limits);
  newSearchThreadPool(threads, board, limits, progress);

  // A helper that cannot be started is left out: the others search without it.
  pthread_t helpers[MAX_THREADS];
  bool started[MAX_THREADS] = {};
  for (int i = 1; i < threads->threadCount; i++)
    started[i] = pthread_create(&helpers[i], nullptr, iterativeDeepening, &threads[i]) == 0;
  iterativeDeepening(&threads[0]);

  ABORT_SIGNAL.store(1, std::memory_order_relaxed);
  for (int i = 1; i < threads->threadCount; i++)
    if (started[i]) pthread_join(helpers[i], nullptr);

  *best = progress->bestMoves[progress->depth];
  *ponder = progress->ponderMoves[progress->depth];
  if (progress->depth == 0 || !moveInList(*best, legal, count)) {
    *best = fallbackMove(threads, legal, count);
    *ponder = NONE_MOVE;
  }
}
