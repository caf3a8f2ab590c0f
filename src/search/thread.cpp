#include "search/thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>

#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"

std::atomic<int> ABORT_SIGNAL{0};
std::atomic<int> IS_PONDERING{0};
int ContemptDrawPenalty = 0;
int ContemptComplexity = 0;

namespace {

// The pool lives in anonymous pages of its own: the kernel hands them out zeroed and
// backs each only when a thread first touches it, so a pool costs what its searches use.
// The shared SearchProgress follows the Thread records in the same pages.
static_assert(alignof(Thread) >= alignof(SearchProgress));
size_t poolBytes(int threadCount) { return sizeof(Thread) * size_t(threadCount) + sizeof(SearchProgress); }

// Zeroes a range of the pool. Its whole pages go back to the kernel, which gives
// them again zeroed on the next touch, so clearing an unused table costs nothing.
void zeroPoolMemory(void* data, size_t size) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data), end = begin + size;
  const uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
  if (first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
    std::memset(data, 0, size);
    return;
  }
  std::memset(data, 0, first - begin);
  std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

}  // namespace

Thread* createThreadPool(int threadCount) {
  if (threadCount < 1 || threadCount > MAX_THREADS) return nullptr;
  void* memory = mmap(nullptr, poolBytes(threadCount), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;

  // Thread and SearchProgress are aggregates, so their records exist in the zeroed pages as they are.
  Thread* threads = static_cast<Thread*>(memory);
  SearchProgress* progress = reinterpret_cast<SearchProgress*>(threads + threadCount);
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

void deleteThreadPool(Thread* threads) { munmap(threads, poolBytes(threads->threadCount)); }

void resetThreadPool(Thread* threads) {
  for (int i = 0; i < threads->threadCount; i++) {
    Thread* thread = &threads[i];
    zeroPoolMemory(thread->evalCache, sizeof thread->evalCache);
    zeroPoolMemory(thread->pawnKingCache, sizeof thread->pawnKingCache);
    zeroPoolMemory(thread->killers, sizeof thread->killers);
    zeroPoolMemory(thread->counterMoves, sizeof thread->counterMoves);
    zeroPoolMemory(thread->history, sizeof thread->history);
    zeroPoolMemory(thread->captureHistory, sizeof thread->captureHistory);
    zeroPoolMemory(thread->contHistory, sizeof thread->contHistory);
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

namespace {

// A search that completed no depth, or whose answer is not a legal root move (a
// root with every move filtered out), still plays a legal move: the best one of
// the interrupted first iteration, else the first legal move the limits allow.
Move fallbackMove(Thread* main, const Move* legal, int count) {
  if (main->pv.length > 0 && moveInList(main->pv.line[0], legal, count)) return main->pv.line[0];
  for (int i = 0; i < count; i++)
    if (rootMoveAllowed(main->limits, legal[i])) return legal[i];
  return legal[0];
}

}  // namespace

void getBestMove(Thread* threads, Board* board, SearchLimits* limits, Move* best, Move* ponder) {
  SearchProgress* progress = threads->progress;
  *progress = SearchProgress{};

  Move legal[MAX_MOVES];
  const int count = genAllLegalMoves(board, legal);
  *best = *ponder = NONE_MOVE;
  if (count == 0) return uciReportNoMoves(board);

  TablebaseVerdict verdict;
  if (!limits->useRootMoveList && limits->multiPV == 1 && tablebasesProbeDTZ(board, limits, best, ponder, &verdict))
    return uciReportTablebaseRoot(board, limits, *best, *ponder, verdict);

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
