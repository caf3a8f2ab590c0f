/*
 * Compares the precomputed attack and mask tables with slower, independent answers. Slider lookups
 * are checked against a square-by-square walk, the multiplier index is searched for harmful
 * collisions, and the slices of the shared arrays must be packed without gaps. The remaining
 * tables are compared with hand-written square sets or recomputed from ranks and files. The tests
 * read global tables, which the fixture fills once before the first of them runs.
 */
#include <cstdlib>
#include <iterator>
#include <vector>

#include "board_support.h"

namespace {

// Squares count along a rank first, then up the board: A1 is 0, H1 is 7, A2 is 8 and H8 is 63. The
// values serve as table indexes and as shift counts, so their order must agree with square, rankOf
// and fileOf.
enum Sq : int {
  A1,
  B1,
  C1,
  D1,
  E1,
  F1,
  G1,
  H1,
  A2,
  B2,
  C2,
  D2,
  E2,
  F2,
  G2,
  H2,
  A3,
  B3,
  C3,
  D3,
  E3,
  F3,
  G3,
  H3,
  A4,
  B4,
  C4,
  D4,
  E4,
  F4,
  G4,
  H4,
  A5,
  B5,
  C5,
  D5,
  E5,
  F5,
  G5,
  H5,
  A6,
  B6,
  C6,
  D6,
  E6,
  F6,
  G6,
  H6,
  A7,
  B7,
  C7,
  D7,
  E7,
  F7,
  G7,
  H7,
  A8,
  B8,
  C8,
  D8,
  E8,
  F8,
  G8,
  H8,
};

// Each entry must lie in 0 to 63 for the shift. Duplicates do no harm, and an empty list gives 0.
Bitboard squares(std::initializer_list<int> list) {
  Bitboard b = 0;
  for (int sq : list) b |= 1ull << sq;
  return b;
}

// The rectangle of squares between two corners, both included.
Bitboard box(int from, int to) {
  // Both loops count upwards, so from must be the lower left corner; swapped corners give an empty
  // set. box(D5, F8) covers ranks 4 to 7 and files 3 to 5, which is 12 squares.
  Bitboard b = 0;
  for (int r = rankOf(from); r <= rankOf(to); r++)
    for (int f = fileOf(from); f <= fileOf(to); f++) b |= 1ull << square(r, f);
  return b;
}

// The reference for slider attacks uses none of the attack tables, so an error in them cannot slip
// into the expected value. False selects the rook directions, true the bishop ones.
Bitboard rayWalk(int sq, Bitboard occupied, bool diagonal) {
  static const int dirs[2][4][2] = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
  Bitboard attacks = 0;
  for (auto& d : dirs[diagonal]) {
    // The walk starts one step away, so the slider's own square is left out even when occupied
    // contains it. Bounding rank and file separately keeps a ray from wrapping from file h to file
    // a.
    for (int r = rankOf(sq) + d[0], f = fileOf(sq) + d[1]; r >= 0 && r < 8 && f >= 0 && f < 8; r += d[0], f += d[1]) {
      attacks |= 1ull << square(r, f);
      // The blocker's square is already in the set, whatever its colour; only the squares behind
      // it are cut off.
      if (occupied >> square(r, f) & 1) break;
    }
  }
  return attacks;
}

class Attacks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
};

TEST_F(Attacks, SlidersMatchARayWalkForEveryOccupancyOfEveryMask) {
  for (int diagonal = 0; diagonal < 2; diagonal++)
    for (int sq = 0; sq < 64; sq++) {
      const Magic& e = diagonal ? BishopTable[sq] : RookTable[sq];
      // This shift leaves an index of popcount(mask) bits. The rook mask of a1 has 12 squares, so
      // its shift is 52.
      ASSERT_EQ(e.shift, uint64_t(64 - popcount(e.mask)));
      Bitboard s = 0;
      do {
        // Squares outside the mask must not change the answer.
        const Bitboard noise = ~e.mask & 0x8142241818244281ull;
        const Bitboard got = diagonal ? bishopAttacks(sq, s | noise) : rookAttacks(sq, s | noise);
        ASSERT_EQ(got, rayWalk(sq, s | noise, diagonal)) << "square " << sq << " diagonal " << diagonal;
        // Steps to the next subset of the mask: the subtraction carries through the bits outside
        // it. A mask of 101 in binary gives 000, 001, 100, 101 and then 000 again, which ends the
        // loop.
        s = (s - e.mask) & e.mask;
      } while (s);
    }
}

// The build's tables may be indexed by pext; the magics must still work for builds
// without it: every occupancy of a mask indexes its slice, and no two different
// attack sets meet in one entry (a slider's attack set is never empty).
TEST_F(Attacks, MagicsGiveDifferentAttackSetsDifferentEntries) {
  for (int diagonal = 0; diagonal < 2; diagonal++)
    for (int sq = 0; sq < 64; sq++) {
      const Magic& e = diagonal ? BishopTable[sq] : RookTable[sq];
      std::vector<Bitboard> entries(size_t(1) << popcount(e.mask), 0);
      Bitboard s = 0;
      do {
        const uint64_t index = magicIndex(e, s);
        ASSERT_LT(index, entries.size()) << "square " << sq << " diagonal " << diagonal;
        const Bitboard attacks = rayWalk(sq, s, diagonal);
        // Sharing an entry is fine when the attacks agree: a rook on a1 sees the same squares with
        // a blocker on a3 alone as with blockers on a3 and a5.
        ASSERT_TRUE(entries[index] == 0 || entries[index] == attacks) << "square " << sq << " diagonal " << diagonal;
        entries[index] = attacks;
        s = (s - e.mask) & e.mask;
      } while (s);
    }
}

TEST_F(Attacks, SlicesFollowEachOtherAndFillTheSharedArrays) {
  int rookEnd = 0, bishopEnd = 0;
  for (int sq = 0; sq < 64; sq++) {
    EXPECT_EQ(RookTable[sq].offset, RookAttacks + rookEnd);
    EXPECT_EQ(BishopTable[sq].offset, BishopAttacks + bishopEnd);
    // A slice has one entry per subset of its mask, so the next square's slice must start exactly
    // that far on.
    rookEnd += 1 << popcount(RookTable[sq].mask);
    bishopEnd += 1 << popcount(BishopTable[sq].mask);
  }
  EXPECT_EQ(size_t(rookEnd), std::size(RookAttacks));
  EXPECT_EQ(size_t(bishopEnd), std::size(BishopAttacks));
  EXPECT_EQ(RookTable[1].offset - RookTable[0].offset, 4096);
  // The bishop mask of a1 has 6 squares, b2 to g7, and that of b1 has 5, c2 to g6; hence 64 and 32
  // entries.
  EXPECT_EQ(BishopTable[1].offset - BishopTable[0].offset, 64);
  EXPECT_EQ(BishopTable[2].offset - BishopTable[1].offset, 32);
  // Each entry carries the compiled-in multiplier of its square.
  for (int sq = 0; sq < 64; sq++) {
    EXPECT_EQ(RookTable[sq].magic, RookMagics[sq]) << "square " << sq;
    EXPECT_EQ(BishopTable[sq].magic, BishopMagics[sq]) << "square " << sq;
  }
}

struct MaskCase {
  const char* name;
  Bitboard got, expected;
};

// Slider masks leave out the last square of a ray, since a piece there cannot shorten the attack.
// The forward sets include their starting rank or square, whereas the passed-pawn sets begin one
// rank ahead. The king area reaches two ranks ahead and one behind, and stays three files wide at
// the edge, so a1 extends to file c.
TEST_F(Attacks, TablesHoldTheirDefiningSquares) {
  const MaskCase cases[] = {
      {"PawnAttacks white h2", PawnAttacks[WHITE][H2], squares({G3})},
      {"PawnAttacks black a7", PawnAttacks[BLACK][A7], squares({B6})},
      {"PawnAttacks white h8", PawnAttacks[WHITE][H8], 0},
      {"KnightAttacks a1", KnightAttacks[A1], squares({B3, C2})},
      {"KnightAttacks e4", KnightAttacks[E4], squares({D2, F2, C3, G3, C5, G5, D6, F6})},
      {"KingAttacks a1", KingAttacks[A1], squares({A2, B1, B2})},
      {"rook mask a1", RookTable[A1].mask, box(B1, G1) | box(A2, A7)},
      {"bishop mask d4", BishopTable[D4].mask, squares({B2, C3, E3, F2, C5, B6, E5, F6, G7})},
      {"rookAttacks a1", rookAttacks(A1, squares({A4, D1})), squares({A2, A3, A4, B1, C1, D1})},
      {"bishopAttacks d4", bishopAttacks(D4, 0), squares({A1, B2, C3, E5, F6, G7, H8, A7, B6, C5, E3, F2, G1})},
      {"between a1 h8", BitsBetweenMasks[A1][H8], squares({B2, C3, D4, E5, F6, G7})},
      {"between h8 a1", BitsBetweenMasks[H8][A1], squares({B2, C3, D4, E5, F6, G7})},
      {"between a1 a8", BitsBetweenMasks[A1][A8], box(A2, A7)},
      {"between a1 b2", BitsBetweenMasks[A1][B2], 0},
      {"between a1 c2", BitsBetweenMasks[A1][C2], 0},
      {"adjacent a", AdjacentFilesMasks[0], 0x0202020202020202ull},
      {"adjacent b", AdjacentFilesMasks[1], 0x0505050505050505ull},
      {"adjacent h", AdjacentFilesMasks[7], 0x4040404040404040ull},
      {"forward ranks white 0", ForwardRanksMasks[WHITE][0], ~0ull},
      {"forward ranks black 0", ForwardRanksMasks[BLACK][0], Ranks[0]},
      {"forward file white e4", ForwardFileMasks[WHITE][E4], box(E4, E8)},
      {"forward file black e4", ForwardFileMasks[BLACK][E4], box(E1, E4)},
      {"passed white e4", PassedPawnMasks[WHITE][E4], box(D5, F8)},
      {"passed black e4", PassedPawnMasks[BLACK][E4], box(D1, F3)},
      {"passed white a7", PassedPawnMasks[WHITE][A7], squares({A8, B8})},
      {"outpost white e4", OutpostSquareMasks[WHITE][E4], box(D5, D8) | box(F5, F8)},
      {"outpost ranks white", OutpostRanksMasks[WHITE], 0x0000FFFFFF000000ull},
      {"outpost ranks black", OutpostRanksMasks[BLACK], 0x000000FFFFFF0000ull},
      {"connected white e4", PawnConnectedMasks[WHITE][E4], squares({D3, F3, D4, F4})},
      {"connected black e4", PawnConnectedMasks[BLACK][E4], squares({D4, F4, D5, F5})},
      {"connected white a2", PawnConnectedMasks[WHITE][A2], squares({B1, B2})},
      {"connected white e1", PawnConnectedMasks[WHITE][E1], 0},
      {"king area white a1", KingAreaMasks[WHITE][A1], box(A1, C3)},
      {"king area black a1", KingAreaMasks[BLACK][A1], box(A1, C2)},
      {"king area white h8", KingAreaMasks[WHITE][H8], box(F7, H8)},
      {"king area white e4", KingAreaMasks[WHITE][E4], box(D3, F6)},
      {"king area black e4", KingAreaMasks[BLACK][E4], box(D2, F5)},
  };
  for (const MaskCase& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST_F(Attacks, BetweenMasksAreSymmetricAndLieOnTheLine) {
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      ASSERT_EQ(BitsBetweenMasks[a][b], BitsBetweenMasks[b][a]);
      const int dr = rankOf(b) - rankOf(a), df = fileOf(b) - fileOf(a);
      Bitboard expected = 0;
      // Only squares on a common rank, file or diagonal have anything between them. For other
      // pairs the walk below could miss b and never end, so they keep the empty set.
      if (a != b && (!dr || !df || std::abs(dr) == std::abs(df))) {
        const int step = (dr > 0) - (dr < 0), fileStep = (df > 0) - (df < 0);
        for (int r = rankOf(a) + step, f = fileOf(a) + fileStep; square(r, f) != b; r += step, f += fileStep)
          expected |= 1ull << square(r, f);
      }
      ASSERT_EQ(BitsBetweenMasks[a][b], expected) << a << " " << b;
    }
}

TEST_F(Attacks, DistancesAndSmallOperations) {
  EXPECT_EQ(DistanceBetween[A1][H8], 7);
  EXPECT_EQ(DistanceBetween[B1][C3], 2);
  EXPECT_EQ(KingPawnFileDistance[0][0x80], 7);
  EXPECT_EQ(KingPawnFileDistance[3][0], 0);
  // The second index is a set of files, one bit each. 0x21 holds files a and f, and the nearer one
  // to file e is f, at distance 1; an empty set gives 0.
  EXPECT_EQ(KingPawnFileDistance[4][0x21], 1);
  EXPECT_EQ(kingPawnFileDistance(squares({H7}), A1), 7);
  EXPECT_EQ(relativeSquare(BLACK, A2), A7);
  // The 32-square form mirrors files e to h onto d to a and keeps four squares per rank: h2
  // becomes a2, which is 1 * 4 + 0.
  EXPECT_EQ(relativeSquare32(WHITE, H2), 4);
  EXPECT_EQ(relativeSquare32(BLACK, E8), 3);
  EXPECT_EQ(squaresOfMatchingColour(A1), DARK_SQUARES);
  EXPECT_EQ(squaresOfMatchingColour(B1), LIGHT_SQUARES);
  EXPECT_EQ(frontmost(WHITE, squares({B2, C6})), C6);
  EXPECT_EQ(frontmost(BLACK, squares({B2, C6})), B2);
  EXPECT_EQ(backmost(BLACK, squares({B2, C6})), C6);
  Bitboard b = squares({C3, F7});
  EXPECT_EQ(popmsb(&b), F7);
  EXPECT_EQ(b, squares({C3}));
  EXPECT_TRUE(onlyOne(b));
  EXPECT_FALSE(several(b));
}

}  // namespace
