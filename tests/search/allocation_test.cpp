// The search allocates nothing: every heap allocation of this test binary is
// counted, and a whole search on one thread must leave the count unchanged.

#include <atomic>
#include <cstddef>
#include <vector>

#include "search_support.h"

namespace {

std::atomic<long> Allocations{0};

void countAllocation() { Allocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc; they report every allocation, new included, to a hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace {
const bool HooksInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { countAllocation(); }, [](const volatile void*) {});
}  // namespace
#else
// glibc's own entry points under the public names: operator new and every C
// allocation of the binary pass through these.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* memalign(size_t, size_t);  // no standard header declares it

void* malloc(size_t size) {
  countAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  countAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  countAllocation();
  return __libc_realloc(block, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  countAllocation();
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
  countAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
  countAllocation();
  *block = __libc_memalign(alignment, size);
  return *block ? 0 : 12;  // ENOMEM
}
}

namespace {
const bool HooksInstalled = true;
}  // namespace
#endif

namespace {

TEST(Allocation, TheCounterSeesNewAndMalloc) {
  ASSERT_TRUE(HooksInstalled);
  const long before = Allocations.load();
  // Through volatile pointers, so that the compiler cannot drop the pairs.
  std::vector<int>* volatile list = new std::vector<int>(100);
  void* volatile block = std::malloc(64);
  EXPECT_GE(Allocations.load() - before, 3) << "one new for the vector, one for its elements, one malloc";
  std::free(block);
  delete list;
}

TEST(Allocation, NoneDuringASearch) {
  Pool pool(1);
  // A first search fills whatever is filled once (the output buffer of the info lines).
  Board warm = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  pool.bestMoveAtDepth(&warm, 4);

  const char* const fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
      "8/P7/8/8/8/8/k6K/8 w - - 0 1",
  };
  for (const char* fen : fens) {
    Board board = boardOf(fen);
    const long before = Allocations.load();
    const Move best = pool.bestMoveAtDepth(&board, 10);
    EXPECT_EQ(Allocations.load() - before, 0) << fen;
    EXPECT_NE(best, NONE_MOVE) << fen;
  }
}

}  // namespace
