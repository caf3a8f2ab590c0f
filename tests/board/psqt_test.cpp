/*
 * Checks the piece-square tables in two stages: selected raw entries and the piece values against
 * literal numbers, then the combined PSQT rows against a sum rebuilt from those parts. Scores are
 * packed ints carrying a midgame and an endgame half. The second stage takes the raw tables as
 * given, so a wrong raw entry can only show up in the first. A last check compares the totals of
 * two whole boards.
 */
#include <cstdlib>

#include "board_support.h"

namespace {

class Psqt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
};

struct Entry {
  const int* table;
  // Tables are indexed from White's side with a1 as 0, so 8 starts the second rank and 56 the
  // eighth.
  int first;  // square of the first of the listed entries; the rest follow on its rank
  // Each pair is midgame, then endgame.
  std::vector<std::pair<int, int>> values;
};

TEST_F(Psqt, FixedEntriesAndMaterial) {
  const Entry entries[] = {
      {PawnPSQT, 8, {{-13, 7}, {-4, 0}, {1, 4}, {6, 1}, {3, 10}, {-9, 4}, {-9, 3}, {-16, 7}}},
      {PawnPSQT, 48, {{-33, -70}, {-66, -9}, {-16, -22}, {65, -23}, {41, -18}, {39, -14}, {-47, 4}, {-62, -51}}},
      {KnightPSQT, 0, {{-31, -38}, {-6, -24}, {-20, -22}, {-16, -1}, {-11, -1}, {-22, -19}, {-8, -20}, {-41, -30}}},
      {KnightPSQT, 56, {{-167, -5}, {-91, 12}, {-117, 41}, {-38, 17}, {-18, 19}, {-105, 48}, {-119, 24}, {-165, -17}}},
      {KingPSQT, 0, {{87, -77}, {67, -49}, {4, -7}, {-9, -26}, {-10, -27}, {-8, -1}, {57, -50}, {79, -82}}},
      {KingPSQT, 56, {{-16, -153}, {49, -94}, {-21, -73}, {-19, -32}, {-51, -55}, {-42, -62}, {53, -93}, {-58, -133}}},
      {QueenPSQT, 0, {{20, -34}}},
      {RookPSQT, 0, {{-26, -1}}},
      {BishopPSQT, 0, {{5, -21}}},
      {QueenPSQT, 56, {{8, 43}}},
      {RookPSQT, 56, {{33, 55}}},
      {BishopPSQT, 56, {{-66, 18}}},
  };
  for (const Entry& e : entries)
    for (size_t i = 0; i < e.values.size(); i++) {
      const int sq = e.first + int(i);
      EXPECT_EQ(scoreMidgame(e.table[sq]), e.values[i].first) << "square " << sq;
      EXPECT_EQ(scoreEndgame(e.table[sq]), e.values[i].second) << "square " << sq;
    }
  for (int file = 0; file < 8; file++) {
    // Pawns never stand on the first or last rank, so those entries must add nothing.
    EXPECT_EQ(PawnPSQT[file], 0);
    EXPECT_EQ(PawnPSQT[56 + file], 0);
  }
  EXPECT_EQ(PawnValue, packScore(82, 144));
  EXPECT_EQ(KnightValue, packScore(426, 475));
  EXPECT_EQ(BishopValue, packScore(441, 510));
  EXPECT_EQ(RookValue, packScore(627, 803));
  EXPECT_EQ(QueenValue, packScore(1292, 1623));
  EXPECT_EQ(KingValue, 0);
}

TEST_F(Psqt, RowsHoldValuePlusTableMirroredAndNegatedForBlack) {
  const int values[6] = {PawnValue, KnightValue, BishopValue, RookValue, QueenValue, KingValue};
  const int* tables[6] = {PawnPSQT, KnightPSQT, BishopPSQT, RookPSQT, QueenPSQT, KingPSQT};
  for (int row = 0; row < 32; row++)
    for (int sq = 0; sq < 64; sq++) {
      const int type = pieceType(row), colour = pieceColour(row);
      // Stays zero for rows whose type or colour bits name no real piece.
      int expected = 0;
      if (type <= KING && colour == WHITE) expected = values[type] + tables[type][sq];
      // sq ^ 56 flips the rank and keeps the file. A black pawn on a7 (48) reads entry 8, giving
      // -(82 - 13) = -69 midgame and -(144 + 7) = -151 endgame.
      if (type <= KING && colour == BLACK) expected = -(values[type] + tables[type][sq ^ 56]);
      ASSERT_EQ(PSQT[row][sq], expected) << "row " << row << " square " << sq;
      // Halves stay small enough that sums over a whole board cannot overflow them.
      ASSERT_LT(std::abs(scoreMidgame(PSQT[row][sq])), 1500);
      ASSERT_LT(std::abs(scoreEndgame(PSQT[row][sq])), 1800);
    }
  // Mirrored positions score as negatives of each other.
  const Board white = boardOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  // The same position with ranks reversed and colours swapped; files stay put, matching the sq ^
  // 56 flip.
  const Board black = boardOf("r3k2r/pppbbppp/2n2q1P/1P2p3/3pn3/BN2PNP1/P1PPQPB1/R3K2R b KQkq - 0 1");
  EXPECT_EQ(white.psqtScore, -black.psqtScore);
}

}  // namespace
