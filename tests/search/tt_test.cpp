/*
 * Exercises the global transposition table through its store, probe, resize and ageing calls. A
 * key's low bits pick a bucket of three slots and its top 16 bits identify the entry inside it, so
 * the tests build keys that collide on purpose. Ages come from a generation byte that updateTT
 * advances by 4, leaving the two low bits for the bound. A successful probe also writes: it renews
 * the entry's age, which matters for the order of checks.
 */
#include <gtest/gtest.h>

#include "board/move.h"
#include "search/tt.h"

namespace {

// Keys of one bucket that differ in the 16 bits kept in the entry.
uint64_t keyInBucket(uint64_t bucket, uint16_t top) { return (uint64_t(top) << 48) | bucket; }

// Not a pure query: a hit moves the entry into the current generation, so calling it before a
// store can change which entry is replaced.
bool present(uint64_t key) {
  Move move;
  int value, eval, depth, bound;
  return getTTEntry(key, 0, &move, &value, &eval, &depth, &bound);
}

// Reads the slot directly and leaves its age alone. Empty slots have key16 0, so a key with zero
// top bits would match one of them; the tests use tops from 1 up.
TTEntry* slotOf(uint64_t key) {
  for (TTEntry& slot : Table.buckets[key & Table.indexMask].slots)
    if (slot.key16 == key >> 48) return &slot;
  return nullptr;
}

class TTTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(initTT(2));
    // Reset by hand because initTT keeps the generation of the previous test.
    Table.generation = 0;
  }
  // The table is shared by the whole process, so later tests get 16 MB back.
  void TearDown() override { initTT(16); }
};

TEST_F(TTTest, SizeIsLargestPowerOfTwoNotAboveRequestButAtLeastTwoMegabytes) {
  const struct {
    uint64_t requested;
    int megabytes;
  } cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {16, 16}, {24, 16}, {31, 16}, {32, 32}, {100, 64}};
  for (const auto& c : cases) {
    ASSERT_TRUE(initTT(c.requested));
    EXPECT_EQ(hashSizeMBTT(), c.megabytes) << c.requested;
    // A bucket takes 32 bytes, so 2 MB hold 65536 of them. The count must be a power of two for
    // indexMask to work as a plain bit mask.
    EXPECT_EQ(Table.indexMask + 1, uint64_t(c.megabytes) << 20 >> 5) << c.requested;
  }
}

TEST_F(TTTest, ResizingKeepsGenerationAndZeroesContents) {
  Table.generation = 40;
  storeTTEntry(keyInBucket(5, 1), 77, 10, 20, 4, BOUND_EXACT);
  ASSERT_TRUE(initTT(4));
  EXPECT_EQ(Table.generation, 40);
  EXPECT_FALSE(present(keyInBucket(5, 1)));
}

TEST_F(TTTest, ProbeReturnsStoredFieldsAndRefreshesAge) {
  const uint64_t key = keyInBucket(5, 0xBEEF);
  storeTTEntry(key, 1234, -55, 17, 9, BOUND_UPPER);
  // Two steps take the generation from 0 to 8 while the entry still carries 0, so the refresh by
  // the probe becomes visible.
  updateTT();
  updateTT();

  Move move = NONE_MOVE;
  int value = 0, eval = 0, depth = 0, bound = 0;
  ASSERT_TRUE(getTTEntry(key, 3, &move, &value, &eval, &depth, &bound));
  EXPECT_EQ(move, 1234);
  EXPECT_EQ(value, -55);
  EXPECT_EQ(eval, 17);
  EXPECT_EQ(depth, 9);
  EXPECT_EQ(bound, BOUND_UPPER);
  // Found in this search: its age is now the current generation, bound kept.
  EXPECT_EQ(slotOf(key)->generation, Table.generation | BOUND_UPPER);
  // A key that differs only in the stored bits, then one that differs only in the bucket: both
  // must miss.
  EXPECT_FALSE(present(keyInBucket(5, 0xBEEE)));
  EXPECT_FALSE(present(keyInBucket(6, 0xBEEF)));
}

TEST_F(TTTest, SameKeyIsOverwrittenOnlyByExactOrNotMuchShallowerResults) {
  // Against a stored depth of 10, a bound that is not exact needs at least depth 7: 6 is refused
  // and 7 accepted. An exact result replaces at any depth, here even at 1.
  const struct {
    int depth, bound;
    bool replaces;
  } cases[] = {{5, BOUND_LOWER, false},
               {6, BOUND_UPPER, false},
               {7, BOUND_LOWER, true},
               {12, BOUND_UPPER, true},
               {1, BOUND_EXACT, true}};
  for (const auto& c : cases) {
    clearTT();
    const uint64_t key = keyInBucket(5, 7);
    storeTTEntry(key, 100, 1, 2, 10, BOUND_LOWER);
    storeTTEntry(key, 200, 3, 4, c.depth, c.bound);
    Move move;
    int value, eval, depth, bound;
    ASSERT_TRUE(getTTEntry(key, 0, &move, &value, &eval, &depth, &bound));
    EXPECT_EQ(move, c.replaces ? 200 : 100) << c.depth;
    EXPECT_EQ(depth, c.replaces ? c.depth : 10) << c.depth;
    EXPECT_EQ(value, c.replaces ? 3 : 1) << c.depth;
    // The key is never stored twice in one bucket.
    int copies = 0;
    for (const TTEntry& slot : Table.buckets[5].slots) copies += slot.key16 == 7;
    EXPECT_EQ(copies, 1);
  }
}

TEST_F(TTTest, NewKeyReplacesTheEntryOfLeastWorth) {
  // Depth and age (in generations before the store) of the three resident entries.
  const struct {
    int depth[3], age[3];
    int victim;
  } cases[] = {
      {{5, 3, 7}, {0, 0, 0}, 1},  {{3, 5, 7}, {0, 0, 0}, 0},
      {{7, 5, 3}, {0, 0, 0}, 2},  {{4, 4, 4}, {0, 0, 0}, 2},   // equal worth: the later entry goes
      {{4, 4, 9}, {0, 0, 0}, 1},  {{10, 3, 3}, {2, 0, 0}, 0},  // 10 - 8 < 3
      {{11, 3, 3}, {2, 0, 0}, 2},                              // 11 - 8 = 3: not strictly lower
      {{9, 2, 20}, {0, 0, 5}, 2},                              // 20 - 20 < 2
  };
  for (const auto& c : cases) {
    clearTT();
    Table.generation = 0;
    // Oldest first, so that every entry gets the generation of its own age.
    for (int age = 8; age >= 0; age--) {
      for (int i = 0; i < 3; i++)
        if (c.age[i] == age) {
          // Fill slots in order: an empty slot has worth 0 and would be chosen.
          Table.buckets[5].slots[i] = TTEntry{
              int8_t(c.depth[i]), uint8_t(Table.generation | BOUND_LOWER), 0, 0, Move(i + 1), uint16_t(i + 1)};
        }
      // No step after age 0, so the store below runs in the same generation as the youngest
      // entries. The generation is then 32, and an entry of age 2 carries 24.
      if (age) updateTT();
    }
    // Depth 1 is below each resident's depth and still gets in: a new key always takes a slot.
    storeTTEntry(keyInBucket(5, 99), 9, 0, 0, 1, BOUND_UPPER);
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(present(keyInBucket(5, uint16_t(i + 1))), i != c.victim) << "case victim " << c.victim << " slot " << i;
    EXPECT_TRUE(present(keyInBucket(5, 99)));
  }
}

TEST_F(TTTest, GenerationWrapsAndAgesAreModulo256) {
  // The last multiple of 4 in a byte: 252 + 4 wraps to 0.
  Table.generation = 252;
  updateTT();
  EXPECT_EQ(Table.generation, 0);

  // An entry 64 searches old looks as fresh as a current one: its depth 5 beats
  // the current depth-4 entries.
  storeTTEntry(keyInBucket(5, 1), 1, 0, 0, 5, BOUND_LOWER);
  // 64 steps of 4 make 256, so the generation is back where it was and the entry's age reads as 0.
  for (int i = 0; i < 64; i++) updateTT();
  EXPECT_EQ(Table.generation, 0);
  storeTTEntry(keyInBucket(5, 2), 2, 0, 0, 4, BOUND_LOWER);
  storeTTEntry(keyInBucket(5, 3), 3, 0, 0, 4, BOUND_LOWER);
  storeTTEntry(keyInBucket(5, 4), 4, 0, 0, 1, BOUND_LOWER);
  EXPECT_TRUE(present(keyInBucket(5, 1)));
  EXPECT_TRUE(present(keyInBucket(5, 4)));
  // Exactly one of the two equal entries was evicted; which one is left open.
  EXPECT_NE(present(keyInBucket(5, 2)), present(keyInBucket(5, 3)));

  // Across the wrap, one generation back is still age 4: 252 -> 0.
  clearTT();
  Table.generation = 252;
  storeTTEntry(keyInBucket(5, 1), 1, 0, 0, 6, BOUND_LOWER);
  updateTT();
  storeTTEntry(keyInBucket(5, 2), 2, 0, 0, 3, BOUND_LOWER);
  storeTTEntry(keyInBucket(5, 3), 3, 0, 0, 3, BOUND_LOWER);
  storeTTEntry(keyInBucket(5, 4), 4, 0, 0, 1, BOUND_LOWER);  // 6 - 4 < 3: the old entry goes
  EXPECT_FALSE(present(keyInBucket(5, 1)));
  EXPECT_TRUE(present(keyInBucket(5, 2)));
  EXPECT_TRUE(present(keyInBucket(5, 3)));
}

TEST(TTScores, ConversionKeepsMateAndTablebaseDistancesAcrossHeights) {
  // A mate 5 plies from the root, seen at height 3, is 2 plies from that node, so MATE_SCORE - 2
  // is stored. Losing scores shift the other way. The shift begins exactly at TB_WIN_BOUND; one
  // point nearer zero the score is stored as it is.
  const struct {
    int value, height, stored;
  } cases[] = {
      {MATE_SCORE - 5, 3, MATE_SCORE - 2},
      {-MATE_SCORE + 7, 4, -MATE_SCORE + 3},
      {TB_WIN_SCORE - 10, 6, TB_WIN_SCORE - 4},
      {-TB_WIN_SCORE + 10, 6, -TB_WIN_SCORE + 4},
      {TB_WIN_BOUND, 10, TB_WIN_BOUND + 10},
      {-TB_WIN_BOUND, 10, -TB_WIN_BOUND - 10},
      {TB_WIN_BOUND - 1, 10, TB_WIN_BOUND - 1},
      {-TB_WIN_BOUND + 1, 10, -TB_WIN_BOUND + 1},
      {0, 50, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueToTT(c.value, c.height), c.stored) << c.value;
    EXPECT_EQ(valueFromTT(c.stored, c.height), c.value) << c.value;
  }
  // Found at height 3, read back at height 1: two plies nearer the root.
  EXPECT_EQ(valueFromTT(valueToTT(MATE_SCORE - 5, 3), 1), MATE_SCORE - 3);
}

TEST_F(TTTest, ProbeConvertsStoredScoreToTheCallersHeight) {
  const uint64_t key = keyInBucket(9, 3);
  // Stored as -MATE_SCORE + 4 from height 5 and read at height 2 as -MATE_SCORE + 6. The
  // evaluation is not shifted, so NO_SCORE comes back unchanged.
  storeTTEntry(key, 0, valueToTT(-MATE_SCORE + 9, 5), NO_SCORE, 2, BOUND_EXACT);
  Move move;
  int value, eval, depth, bound;
  ASSERT_TRUE(getTTEntry(key, 2, &move, &value, &eval, &depth, &bound));
  EXPECT_EQ(value, -MATE_SCORE + 6);
  EXPECT_EQ(eval, NO_SCORE);
}

TEST_F(TTTest, HashfullCountsOnlyEntriesOfThisSearch) {
  // Empty slots have generation 0, the same as the table's now, and still must not count.
  EXPECT_EQ(hashfullTT(), 0);
  for (uint64_t bucket = 0; bucket < 1000; bucket++)
    for (uint16_t top = 1; top <= 3; top++) storeTTEntry(keyInBucket(bucket, top), 0, 0, 0, 5, BOUND_LOWER);
  EXPECT_EQ(hashfullTT(), 1000);

  updateTT();
  EXPECT_EQ(hashfullTT(), 0);
  // Called for its side effect: each hit renews one of the three entries in its bucket. That makes
  // 500 current entries, and 500 / 3 rounds down to 166.
  for (uint64_t bucket = 0; bucket < 500; bucket++) present(keyInBucket(bucket, 2));
  EXPECT_EQ(hashfullTT(), 500 / 3);

  clearTT();
  EXPECT_EQ(hashfullTT(), 0);
}

}  // namespace
