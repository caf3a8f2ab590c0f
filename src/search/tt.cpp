#include "search/tt.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

// Stands in for the table while none could be allocated, so that a probe or a
// store never touches freed memory: a one-bucket table that simply works badly.
alignas(64) static TTBucket FallbackBucket;

TranspositionTable Table = {&FallbackBucket, 0, 0};

namespace {

// Every field is read and written on its own with a relaxed atomic access: threads
// share the table without locks and tolerate entries mixed from two writers.
template <typename T>
T& field(TTEntry* entry, size_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(entry) + offset);
}

template <typename T>
T load(TTEntry* entry, size_t offset) {
  return std::atomic_ref<T>(field<T>(entry, offset)).load(std::memory_order_relaxed);
}

template <typename T>
void store(TTEntry* entry, size_t offset, T value) {
  std::atomic_ref<T>(field<T>(entry, offset)).store(value, std::memory_order_relaxed);
}

}  // namespace

#define TT_LOAD(e, name) load<decltype(TTEntry::name)>(e, offsetof(TTEntry, name))
#define TT_STORE(e, name, v) \
  store<decltype(TTEntry::name)>(e, offsetof(TTEntry, name), static_cast<decltype(TTEntry::name)>(v))

namespace {

TTBucket* bucketOf(uint64_t hash) { return &Table.buckets[hash & Table.indexMask]; }

uint64_t tableBytes() { return (Table.indexMask + 1) * sizeof(TTBucket); }

// Every table is a whole number of 2 MB pages: on large pages a probe rarely misses
// the address translation cache as well as the data cache.
constexpr size_t LargePageBytes = size_t(1) << 21;

TTBucket* allocateBuckets(uint64_t bytes) {
  void* block = std::aligned_alloc(LargePageBytes, bytes);
  if (!block) return nullptr;
  madvise(block, bytes, MADV_HUGEPAGE);
  std::memset(block, 0, bytes);
  return static_cast<TTBucket*>(block);
}

void releaseBuckets() {
  if (Table.buckets != &FallbackBucket) std::free(Table.buckets);
  Table.buckets = &FallbackBucket;
  Table.indexMask = 0;
}

// The largest power of two not above the request, but never below 2 MB.
int keySizeFor(uint64_t megabytes) {
  uint64_t half = megabytes * (1ull << 20) / 2;
  if (half < (1ull << 21)) return 16;
  int keySize = 17;
  while (32ull << keySize <= half) keySize++;
  return keySize;
}

}  // namespace

bool initTT(uint64_t megabytes) {
  // Beyond the advertised range of the Hash option the request is clamped.
  megabytes = std::clamp<uint64_t>(megabytes, MIN_HASH_MB, MAX_HASH_MB);
  uint64_t oldBytes = Table.buckets == &FallbackBucket ? 0 : tableBytes();
  uint64_t bytes = 32ull << keySizeFor(megabytes);

  releaseBuckets();
  if (TTBucket* buckets = allocateBuckets(bytes)) {
    Table.buckets = buckets;
    Table.indexMask = bytes / sizeof(TTBucket) - 1;
    return true;
  }
  // Fall back to a table of the old size, or to the one-bucket stand-in.
  if (TTBucket* buckets = oldBytes ? allocateBuckets(oldBytes) : nullptr) {
    Table.buckets = buckets;
    Table.indexMask = oldBytes / sizeof(TTBucket) - 1;
  }
  return false;
}

int hashSizeMBTT() { return static_cast<int>(tableBytes() >> 20); }

void clearTT() { std::memset(static_cast<void*>(Table.buckets), 0, tableBytes()); }

void updateTT() { Table.generation = static_cast<uint8_t>(Table.generation + 4); }

void prefetchTTEntry(uint64_t hash) { __builtin_prefetch(bucketOf(hash)); }

int hashfullTT() {
  uint64_t buckets = std::min<uint64_t>(1000, Table.indexMask + 1);
  int used = 0;
  for (uint64_t i = 0; i < buckets; i++)
    for (TTEntry& slot : Table.buckets[i].slots) {
      uint8_t generation = TT_LOAD(&slot, generation);
      used += (generation & 3) != BOUND_NONE && (generation & 0xFC) == Table.generation;
    }
  return used / 3;
}

int valueToTT(int value, int height) {
  return value >= TB_WIN_BOUND ? value + height : value <= -TB_WIN_BOUND ? value - height : value;
}

int valueFromTT(int value, int height) {
  return value >= TB_WIN_BOUND ? value - height : value <= -TB_WIN_BOUND ? value + height : value;
}

bool getTTEntry(uint64_t hash, int height, Move* move, int* value, int* eval, int* depth, int* bound) {
  const uint16_t key16 = hash >> 48;
  for (TTEntry& slot : bucketOf(hash)->slots) {
    if (TT_LOAD(&slot, key16) != key16) continue;
    const int generation = TT_LOAD(&slot, generation);
    const int refreshed = Table.generation | (generation & 3);
    // Rewriting an unchanged byte would only pull the line away from other threads.
    if (generation != refreshed) TT_STORE(&slot, generation, refreshed);
    *move = TT_LOAD(&slot, move);
    *value = valueFromTT(TT_LOAD(&slot, value), height);
    *eval = TT_LOAD(&slot, eval);
    *depth = TT_LOAD(&slot, depth);
    *bound = generation & 3;
    return true;
  }
  return false;
}

namespace {

// Entries touched long ago and shallow ones are worth least.
int worthOf(TTEntry* slot) {
  int age = (259 + Table.generation - TT_LOAD(slot, generation)) & 0xFC;
  return TT_LOAD(slot, depth) - age;
}

}  // namespace

void storeTTEntry(uint64_t hash, Move move, int value, int eval, int depth, int bound) {
  const uint16_t key16 = hash >> 48;
  TTEntry* slots = bucketOf(hash)->slots;
  TTEntry* target = nullptr;

  for (int i = 0; i < 3 && !target; i++)
    if (TT_LOAD(&slots[i], key16) == key16) target = &slots[i];

  if (target) {
    if (bound != BOUND_EXACT && depth < TT_LOAD(target, depth) - 3) return;
  } else {
    target = worthOf(&slots[0]) < worthOf(&slots[1]) ? &slots[0] : &slots[1];
    if (worthOf(target) >= worthOf(&slots[2])) target = &slots[2];
  }

  TT_STORE(target, depth, depth);
  TT_STORE(target, generation, Table.generation | bound);
  TT_STORE(target, value, value);
  TT_STORE(target, eval, eval);
  TT_STORE(target, move, move);
  TT_STORE(target, key16, key16);
}
