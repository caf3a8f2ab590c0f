// Endings whose result is known without a table, and single probes whose path
// through the capture search is known.

#include "tb_support.h"

namespace {

class KnownValues : public testing::Test {
 protected:
  void SetUp() override { useSharedTables(); }
};

TEST_F(KnownValues, BareKingsAnswerDrawWithoutATable) {
  Board board = boardOf("8/8/3k4/8/8/8/8/K7 w - - 0 1");
  TbPosition pos = tbOf(board);
  int success = 7;
  EXPECT_EQ(probe_table(&pos, 0, &success, WDL), 0);
  EXPECT_EQ(success, 7);
  EXPECT_EQ(probe_wdl(&pos, &success), 0);
  EXPECT_EQ(success, 1);
  EXPECT_EQ(probe_dtz(&pos, &success), 0);
  EXPECT_EQ(success, 1);
}

TEST_F(KnownValues, MinorPieceAloneIsADraw) {
  std::mt19937_64 rng(17);
  for (const std::string name : {"KNvK", "KBvK"})
    for (int i = 0; i < 4000; i++) {
      Board board = boardOf(randomFen(name, i % 2, (i / 2) % 2, rng));
      TbPosition pos = tbOf(board);
      int success;
      ASSERT_EQ(probe_wdl(&pos, &success), 0) << fenOf(board);
      ASSERT_EQ(success, 1);
      ASSERT_EQ(probe_dtz(&pos, &success), 0) << fenOf(board);
    }
}

// The queen side wins unless the lone king can take the queen or has no move.
TEST_F(KnownValues, QueenWinsWhereverItIsSafe) {
  std::mt19937_64 rng(23);
  int drawn = 0;
  for (int i = 0; i < 8000; i++) {
    const bool queenIsWhite = i % 2, queenToMove = (i / 2) % 2;
    Board board = boardOf(randomFen("KQvK", queenIsWhite, queenIsWhite == queenToMove, rng));
    const int queenSide = queenIsWhite ? WHITE : BLACK;
    const int queen = getlsb(board.pieces[QUEEN]);
    const int loneKing = getlsb(board.pieces[KING] & board.colours[!queenSide]);
    const int ownKing = getlsb(board.pieces[KING] & board.colours[queenSide]);
    Move moves[MAX_MOVES];
    const bool stalemate = !board.checkers && genAllLegalMoves(&board, moves) == 0;
    const bool hanging = testBit(KingAttacks[loneKing], queen) && !testBit(KingAttacks[ownKing], queen);
    const bool draw = !queenToMove && (stalemate || hanging);
    drawn += draw;
    TbPosition pos = tbOf(board);
    int success;
    ASSERT_EQ(probe_wdl(&pos, &success), draw ? 0 : queenToMove ? 2 : -2) << fenOf(board);
    // Taking the queen is found by the capture search but is no win.
    ASSERT_EQ(success, 1) << fenOf(board);
  }
  EXPECT_GT(drawn, 0);
}

TEST_F(KnownValues, WinningCaptureIsReportedAsTheBestMove) {
  Board board = boardOf("8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1");  // Qxb2 or Kxb2 keeps the queen
  TbPosition pos = tbOf(board);
  int success;
  EXPECT_EQ(probe_wdl(&pos, &success), 2);
  EXPECT_EQ(success, 2);
  EXPECT_EQ(probe_dtz(&pos, &success), 1);
  EXPECT_EQ(success, 2);
}

}  // namespace
