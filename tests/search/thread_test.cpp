/*
 * Checks how a pool of search threads is linked, set up for a search and reset. Setting up copies
 * a root board into the records and clears the per-search counters, a real search at depth 8 fills
 * the learned tables, and a reset empties them again. The last test looks at three of those tables
 * from the kernel's side and counts pages, so a reset has to hand memory back as well as leave
 * zeros.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "search_support.h"

namespace {

// How many of the whole pages inside a range the kernel has backed with memory.
size_t residentPages(const void* data, size_t size) {
  // mincore needs a page-aligned start, so the range shrinks inward: the start rounds up and the
  // end rounds down, which also leaves out pages shared with neighbouring data. With 4096-byte
  // pages, 0x3000 bytes from 0x1100 become 0x2000 to 0x4000, two pages. The masks rely on a
  // power-of-two page size.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + page - 1) & ~(page - 1), last = (begin + size) & ~(page - 1);
  // A range without one whole page counts as zero; with first above last the unsigned length would
  // wrap.
  if (first >= last) return 0;
  std::vector<unsigned char> resident((last - first) / page);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(first), last - first, resident.data()), 0);
  // Only the lowest bit of a byte says whether its page is resident; the others are reserved.
  return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

size_t residentTablePages(const Thread& thread) {
  return residentPages(thread.evalCache, sizeof thread.evalCache) +
         residentPages(thread.pawnKingCache, sizeof thread.pawnKingCache) +
         residentPages(thread.contHistory, sizeof thread.contHistory);
}

TEST(ThreadPool, CreateLinksEveryRecordToThePool) {
  initEngineTables();
  // Sizes just outside 1 to MAX_THREADS yield a null pointer instead of a smaller or clamped pool.
  EXPECT_EQ(createThreadPool(0), nullptr);
  EXPECT_EQ(createThreadPool(MAX_THREADS + 1), nullptr);
  Pool pool(3);
  for (int i = 0; i < 3; i++) {
    const Thread& thread = pool.threads[i];
    EXPECT_EQ(thread.index, i);
    EXPECT_EQ(thread.threadCount, 3);
    EXPECT_EQ(thread.threads, pool.threads);
    EXPECT_EQ(thread.progress, pool.threads->progress);
    // The pointers start four entries into their stacks, so code at height 0 can look back to
    // index -4 without a bounds check.
    EXPECT_EQ(thread.playedMoves, thread.playedMoveStack + 4);
    EXPECT_EQ(thread.staticEvals, thread.staticEvalStack + 4);
    EXPECT_EQ(thread.movedPieces, thread.movedPieceStack + 4);
    for (int h = -4; h < 0; h++) EXPECT_EQ(thread.playedMoves[h], NONE_MOVE);
  }
}

TEST(ThreadPool, ContemptIsPackedFromWhitesPointOfView) {
  // White to move expects mg = penalty + complexity and eg = penalty alone: 10 and 5 give 15 and
  // 10. Black to move flips both signs. The -300 row checks that two negative halves survive
  // packing.
  const struct {
    const char* fen;
    int drawPenalty, complexity, mg, eg;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", 10, 5, 15, 10},
      {"4k3/8/8/8/8/8/8/4K2R b K - 0 1", 10, 5, -15, -10},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", -300, 100, -200, -300},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", 0, 0, 0, 0},
  };
  Pool pool(2);
  for (const auto& c : cases) {
    Board board = boardOf(c.fen);
    ContemptDrawPenalty = c.drawPenalty;
    ContemptComplexity = c.complexity;
    pool.prepare(&board);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(pool.threads[i].contempt, packScore(c.mg, c.eg)) << c.fen;
      EXPECT_EQ(scoreMidgame(pool.threads[i].contempt), c.mg);
      EXPECT_EQ(scoreEndgame(pool.threads[i].contempt), c.eg);
    }
  }
  // These are globals, so they go back to zero for the tests that run after this one.
  ContemptDrawPenalty = ContemptComplexity = 0;
}

TEST(ThreadPool, SearchSetUpCopiesTheRootIntoEveryThread) {
  Board board = boardOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  Pool pool(3);
  for (int i = 0; i < 3; i++) {
    // Leftovers of an earlier search, which prepare has to clear in the helpers too.
    pool.threads[i].nodes = 99;
    pool.threads[i].tbhits = 7;
    pool.threads[i].height = 5;
  }
  pool.prepare(&board);
  for (int i = 0; i < 3; i++) {
    Thread& thread = pool.threads[i];
    EXPECT_EQ(thread.board.hash, board.hash);
    // The copied board must point to its own thread, not to the one the root board had.
    EXPECT_EQ(thread.board.thread, &thread);
    EXPECT_EQ(thread.limits, &pool.limits);
    EXPECT_EQ(thread.height, 0);
    EXPECT_EQ(thread.nodes.load(), 0u);
    EXPECT_EQ(thread.tbhits.load(), 0u);
  }
  // Different counts per thread show that the totals are sums: 0 + 40 + 2 = 42.
  pool.threads[1].nodes = 40;
  pool.threads[2].nodes = 2;
  pool.threads[2].tbhits = 3;
  EXPECT_EQ(nodesSearchedThreadPool(pool.threads), 42u);
  EXPECT_EQ(tbhitsThreadPool(pool.threads), 3u);
}

// A search leaves learned tables behind; a reset clears them in every thread,
// while a new search alone keeps them.
TEST(ThreadPool, ResetClearsWhatSearchesLearned) {
  Board board = boardOf("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  Pool pool(2);
  resetThreadPool(pool.threads);
  pool.bestMoveAtDepth(&board, 8);

  const auto learned = [](const Thread& thread) {
    int nonZero = 0;
    for (const auto& from : thread.history[WHITE])
      for (int16_t entry : from) nonZero += entry != 0;
    for (const auto& killers : thread.killers) nonZero += killers[0] != NONE_MOVE;
    return nonZero;
  };
  EXPECT_GT(learned(pool.threads[0]), 0);
  // The main thread may end the search before the helper has learned anything.
  if (learned(pool.threads[1]) == 0) pool.threads[1].history[WHITE][12][28] = 100;
  // Taken after the search and compared after prepare, so any clearing during set-up would lower
  // the count.
  const int before = learned(pool.threads[0]);
  pool.prepare(&board);
  EXPECT_EQ(learned(pool.threads[0]), before);

  resetThreadPool(pool.threads);
  for (int i = 0; i < 2; i++) {
    const Thread& thread = pool.threads[i];
    EXPECT_EQ(learned(thread), 0) << i;
    const auto zero = [](const void* data, size_t size) {
      const unsigned char* bytes = static_cast<const unsigned char*>(data);
      return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
    };
    EXPECT_TRUE(zero(thread.contHistory, sizeof thread.contHistory));
    EXPECT_TRUE(zero(thread.captureHistory, sizeof thread.captureHistory));
    EXPECT_TRUE(zero(thread.counterMoves, sizeof thread.counterMoves));
    EXPECT_TRUE(zero(thread.evalCache, sizeof thread.evalCache));
    EXPECT_TRUE(zero(&thread.pawnKingCache, sizeof thread.pawnKingCache));
  }
}

// A pool's tables take memory only once a search writes them, and a reset hands
// that memory back, so even the largest pool is cheap until it searches.
TEST(ThreadPool, TablesTakeMemoryOnlyWhileUsed) {
  Board board = boardOf("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  Pool pool(3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(residentTablePages(pool.threads[i]), 0u) << i;
  // A reset of untouched tables must not write to them: even storing zeros would make the pages
  // resident.
  resetThreadPool(pool.threads);
  for (int i = 0; i < 3; i++) EXPECT_EQ(residentTablePages(pool.threads[i]), 0u) << i;
  pool.bestMoveAtDepth(&board, 8);
  // Only the main thread is checked, since a helper may have written nothing before the search
  // ended.
  EXPECT_GT(residentTablePages(pool.threads[0]), 0u);
  resetThreadPool(pool.threads);
  for (int i = 0; i < 3; i++) EXPECT_EQ(residentTablePages(pool.threads[i]), 0u) << i;
}

}  // namespace
