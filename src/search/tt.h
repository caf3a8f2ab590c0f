// The transposition table shared by all search threads.
#pragma once

#include "types.h"

enum { BOUND_NONE = 0, BOUND_LOWER = 1, BOUND_UPPER = 2, BOUND_EXACT = 3 };

// Fields are read and written with relaxed atomic accesses (see tt.cpp).
struct TTEntry {
  int8_t depth;
  uint8_t generation;  // bits 2-7 age, bits 0-1 bound
  int16_t eval;
  int16_t value;
  uint16_t move;
  uint16_t key16;
} __attribute__((packed));

struct TTBucket {
  TTEntry slots[3];
  uint16_t padding;
};

static_assert(sizeof(TTEntry) == 10);
static_assert(sizeof(TTBucket) == 32);

struct TranspositionTable {
  TTBucket* buckets;
  uint64_t indexMask;
  uint8_t generation;
};

extern TranspositionTable Table;

// The Hash option's default and range, in megabytes.
constexpr int DEFAULT_HASH_MB = 16;
constexpr int MIN_HASH_MB = 2;
constexpr int MAX_HASH_MB = 131072;

// Returns false (keeping the old table) when the memory cannot be had.
bool initTT(uint64_t megabytes);
int hashSizeMBTT();
void clearTT();
void updateTT();
void prefetchTTEntry(uint64_t hash);
int hashfullTT();

bool getTTEntry(uint64_t hash, int height, Move* move, int* value, int* eval, int* depth, int* bound);
void storeTTEntry(uint64_t hash, Move move, int value, int eval, int depth, int bound);
int valueToTT(int value, int height);
int valueFromTT(int value, int height);
