// The two gates of the search: which nodes the in-search probe accepts, and the
// move the root probe plays or strikes, checked against the children's values.

#include <set>

#include "search/limits.h"
#include "search/thread.h"
#include "tb_support.h"

namespace {

std::vector<Move> legalMoves(Board board) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(&board, moves);
  return std::vector<Move>(moves, moves + count);
}

Board childOf(const Board& board, Move move) {
  Board child = board;
  Undo undo;
  applyMove(&child, move, &undo);
  return child;
}

int wdlOf(const Board& board) {
  TbPosition pos = tbOf(board);
  int success;
  const int v = probe_wdl(&pos, &success);
  EXPECT_NE(success, 0);
  return v;
}

int dtzOf(const Board& board) {
  TbPosition pos = tbOf(board);
  int success;
  const int v = probe_dtz(&pos, &success);
  EXPECT_NE(success, 0);
  return v;
}

// The root probe's choice, or NONE_MOVE when it leaves the move to the search. Its
// reply is the probe's own choice after the move, and its value the root's result.
Move rootChoice(const Board& board, SearchLimits* limits) {
  Move best = NONE_MOVE, ponder = 11;
  TablebaseVerdict verdict{};
  const int played = tablebasesProbeDTZ(&board, limits, &best, &ponder, &verdict);
  if (!played) return NONE_MOVE;
  const Board child = childOf(board, best);
  Move reply = NONE_MOVE, unused;
  SearchLimits childLimits{};
  tablebasesProbeDTZ(&child, &childLimits, &reply, &unused, nullptr);
  EXPECT_EQ(ponder, reply) << "the reply is the tables' choice after the move";
  EXPECT_GT(verdict.probes, 1u);
  if (board.halfmoveClock == 0) {
    const int wdl = wdlOf(board);
    EXPECT_EQ(verdict.value, wdl == 2 ? TB_WIN_SCORE - 1 : wdl == -2 ? -TB_WIN_SCORE + 1 : 0) << "wdl " << wdl;
  }
  return best;
}

class RootProbe : public testing::Test {
 protected:
  SearchLimits limits{};
  void SetUp() override {
    useSharedTables();
    ANALYSISMODE = 0;
    TB_PROBE_DEPTH = 0;
  }
  void TearDown() override {
    ANALYSISMODE = 0;
    TB_PROBE_DEPTH = 0;
  }
};

TEST_F(RootProbe, SearchProbeGates) {
  const Board four = boardOf("8/8/3k4/8/8/1r6/8/KQ6 w - - 0 1");
  const Board three = boardOf("8/8/3k4/8/8/8/8/KQ6 w - - 0 1");
  EXPECT_EQ(tablebasesProbeWDL(&three, 1, 1), WDL_WIN);
  EXPECT_EQ(tablebasesProbeWDL(&three, 1, 0), TB_PROBE_FAILED) << "never at the root";

  TB_PROBE_DEPTH = 10;
  EXPECT_EQ(tablebasesProbeWDL(&four, 4, 3), TB_PROBE_FAILED) << "largest tables wait for depth";
  EXPECT_NE(tablebasesProbeWDL(&four, 10, 3), TB_PROBE_FAILED);
  EXPECT_EQ(tablebasesProbeWDL(&three, 1, 3), WDL_WIN) << "smaller tables at any depth";

  Board quiet = boardOf("8/8/3k4/8/8/8/8/KQ6 w - - 3 1");
  EXPECT_EQ(tablebasesProbeWDL(&quiet, 5, 3), TB_PROBE_FAILED) << "only right after a zeroing move";
  Board castling = boardOf("8/8/8/8/8/3k4/8/4K2R w K - 0 1");
  ASSERT_NE(castling.castlingRooks, 0u);
  EXPECT_EQ(tablebasesProbeWDL(&castling, 5, 3), TB_PROBE_FAILED);
  EXPECT_EQ(rootChoice(castling, &limits), NONE_MOVE);
  Board five = boardOf("8/8/3k4/8/8/1r6/6P1/KQ6 w - - 0 1");
  EXPECT_EQ(tablebasesProbeWDL(&five, 20, 3), TB_PROBE_FAILED);
  EXPECT_EQ(rootChoice(five, &limits), NONE_MOVE);

  dropTables();
  EXPECT_EQ(tablebasesProbeWDL(&three, 20, 3), TB_PROBE_FAILED);
  EXPECT_EQ(rootChoice(three, &limits), NONE_MOVE);
}

// For random positions of every signature the played move must be legal and keep
// the result: the quickest zeroing win, the longest loss, or a drawing move that
// depends on nothing but the position.
TEST_F(RootProbe, PlayedMoveKeepsTheResult) {
  std::mt19937_64 rng(5);
  for (const std::string& name : sharedSignatures())
    for (int i = 0; i < (longTests() ? 200 : 20); i++) {
      const bool ep = i % 5 == 4;
      const std::string fen = randomFen(name, i % 2, (i / 2) % 2, rng, ep);
      if (fen.empty()) continue;
      const Board board = boardOf(fen);
      const std::vector<Move> legal = legalMoves(board);
      const Move move = rootChoice(board, &limits);
      if (legal.empty()) {
        EXPECT_EQ(move, NONE_MOVE) << fen;
        continue;
      }
      ASSERT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << fen << " plays " << move;
      const int wdl = wdlOf(board), dtz = dtzOf(board);
      const Board child = childOf(board, move);
      EXPECT_EQ(-wdlOf(child), wdl) << fen;
      if (wdl != 0 && child.halfmoveClock != 0) {
        // Up to the one-ply rounding of distances stored in moves.
        const int childDtz = dtzOf(child);
        const int afterMove = childDtz < 0 ? -childDtz + 1 : -childDtz - 1;
        Move replies[MAX_MOVES];
        Board mated = child;
        if (!(child.checkers && genAllLegalMoves(&mated, replies) == 0)) {
          EXPECT_LE(std::abs(afterMove - dtz), 1) << fen;
        }
      }
      if (wdl == 0) {
        EXPECT_EQ(rootChoice(board, &limits), move) << fen;
      }
    }
}

TEST_F(RootProbe, CheckmateAndStalemateFallBackToTheSearch) {
  EXPECT_EQ(rootChoice(boardOf("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"), &limits), NONE_MOVE);
  EXPECT_EQ(rootChoice(boardOf("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1"), &limits), NONE_MOVE);
}

TEST_F(RootProbe, PromotionAndEnPassantAreConverted) {
  const Board promote = boardOf("8/4P3/8/8/8/2k5/8/K7 w - - 0 1");
  const Move promotion = rootChoice(promote, &limits);
  EXPECT_EQ(moveType(promotion), PROMOTION_MOVE);
  EXPECT_EQ(moveTo(promotion), 60);
  EXPECT_TRUE(movePromoPiece(promotion) == PROMOTE_TO_QUEEN || movePromoPiece(promotion) == PROMOTE_TO_ROOK);

  // Some random en-passant positions must be answered by the capture.
  std::mt19937_64 rng(11);
  int enPassant = 0;
  for (int i = 0; i < 400 && !enPassant; i++) {
    const Board board = boardOf(randomFen("KPvKP", i % 2, (i / 2) % 2, rng, true));
    const Move move = rootChoice(board, &limits);
    if (moveType(move) != ENPASS_MOVE) continue;
    enPassant++;
    const std::vector<Move> legal = legalMoves(board);
    EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << fenOf(board);
    EXPECT_EQ(moveTo(move), board.epSquare);
  }
  EXPECT_GT(enPassant, 0);
}

// The chosen move follows from the per-move words: the quickest win, the longest
// loss, or among the drawing moves the one the material key picks; first on ties.
TEST_F(RootProbe, ChoiceFollowsThePerMoveWords) {
  std::mt19937_64 rng(29);
  int drawnRoots = 0;
  for (const std::string& name : sharedSignatures())
    for (int i = 0; i < 12; i++) {
      const Board board = boardOf(randomFen(name, i % 2, (i / 2) % 2, rng));
      TbPosition pos = tb_position_from_board(&board, true);
      unsigned results[MAX_MOVES];
      const unsigned chosen = tb_probe_root(pos.white, pos.black, pos.kings, pos.queens, pos.rooks, pos.bishops,
                                            pos.knights, pos.pawns, pos.halfmoveClock, pos.ep, pos.turn, results);
      if (chosen == TB_PROBE_FAILED) continue;
      int success;
      const int dtz = probe_dtz(&pos, &success);
      EXPECT_EQ(TB_RESULT_DTZ(chosen), unsigned(std::abs(dtz))) << fenOf(board);
      auto value = [](unsigned word) {  // the signed score of a word
        const int v = int(TB_RESULT_DTZ(word));
        return TB_RESULT_WDL(word) > WDL_DRAW ? v : TB_RESULT_WDL(word) < WDL_DRAW ? -v : 0;
      };
      std::vector<unsigned> draws;
      int pick = -1;
      for (int k = 0; results[k] != TB_PROBE_FAILED; k++) {
        const int v = value(results[k]);
        if (v == 0) draws.push_back(results[k]);
        const bool better = pick < 0  ? (dtz > 0 ? v > 0 : v < 0)
                            : dtz > 0 ? v > 0 && v < value(results[pick])
                                      : v < value(results[pick]);
        if (dtz != 0 && better) pick = k;
      }
      unsigned expected;
      if (dtz == 0) {
        ASSERT_FALSE(draws.empty());
        drawnRoots++;
        expected = draws[quorvex_calc_key(&pos, !pos.turn) % draws.size()];
      } else {
        ASSERT_GE(pick, 0);
        expected = results[pick];
      }
      const unsigned moveBits = 0xFFFF0u;  // squares, promotion and en passant
      EXPECT_EQ(chosen & moveBits, expected & moveBits) << fenOf(board);
    }
  EXPECT_GT(drawnRoots, 0);
}

// With the counter at 90 a win more than ten plies from zeroing is a cursed win.
TEST_F(RootProbe, ResultWordsCountTheFiftyMoveRule) {
  const Board board = boardOf("8/8/8/3k4/8/8/8/KR6 w - - 90 1");
  TbPosition pos = tb_position_from_board(&board, true);
  unsigned results[MAX_MOVES];
  const unsigned chosen = tb_probe_root(pos.white, pos.black, pos.kings, pos.queens, pos.rooks, pos.bishops,
                                        pos.knights, pos.pawns, pos.halfmoveClock, pos.ep, pos.turn, results);
  ASSERT_NE(chosen, TB_PROBE_FAILED);
  std::set<unsigned> codes;
  size_t words = 0;
  for (; results[words] != TB_PROBE_FAILED; words++) {
    const unsigned w = results[words], dtz = TB_RESULT_DTZ(w), code = TB_RESULT_WDL(w);
    codes.insert(code);
    if (code == WDL_WIN || code == WDL_CURSED_WIN) {
      EXPECT_EQ(code, dtz + 90 <= 100 ? WDL_WIN : WDL_CURSED_WIN);
    }
  }
  EXPECT_EQ(words, legalMoves(board).size());
  EXPECT_TRUE(codes.count(WDL_CURSED_WIN));
  EXPECT_EQ(TB_RESULT_WDL(chosen), TB_RESULT_DTZ(chosen) + 90 <= 100 ? WDL_WIN : WDL_CURSED_WIN);
}

// Analysis mode strikes exactly the moves that do not keep a plain win and leaves the
// move choice to the search.
TEST_F(RootProbe, AnalysisModeStrikesSpoilingMoves) {
  ANALYSISMODE = 1;
  const Board board = boardOf("8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1");
  testing::internal::CaptureStdout();
  EXPECT_EQ(rootChoice(board, &limits), NONE_MOVE);
  const std::string out = testing::internal::GetCapturedStdout();

  std::string expected;
  std::set<Move> struck;
  for (Move move : legalMoves(board)) {
    const Board child = childOf(board, move);
    const bool keepsWin = -wdlOf(child) == 2 && (child.halfmoveClock == 0 || std::abs(dtzOf(child)) + 1 <= 100);
    if (keepsWin) continue;
    char text[8];
    moveToString(move, text, 0);
    expected += "info string ignoring " + std::string(text) + " as per Syzygy\n";
    struck.insert(move);
  }
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(struck.empty());
  std::set<Move> skipped;
  for (Move move : limits.skippedRootMoves)
    if (move != NONE_MOVE) skipped.insert(move);
  EXPECT_EQ(skipped, struck);
}

}  // namespace
