// The engine binary with tables set, driven through a pipe: it plays table moves
// at once, wins won endings against itself within the fifty-move rule, and in
// analysis mode strikes the moves that spoil the result.

#include "../support/engine_process.h"
#include "tb_support.h"

namespace {

using namespace engine_test;

void startWithTables(EngineProcess& engine) {
  ASSERT_TRUE(engine.started());
  engine.send("uci");
  engine.readUntil("uciok");
  engine.send("setoption name SyzygyPath value " + SyzygyDir);
  engine.send("isready");
  const std::vector<std::string> lines = engine.readUntil("readyok");
  const std::vector<std::string> expected = {
      "info string Found 35 WDL, 0 DTM and 35 DTZ tablebase files. Largest 4-men",
      "info string set SyzygyPath to " + SyzygyDir, "readyok"};
  EXPECT_EQ(lines, expected);
}

// The reply to go and every line before it.
std::vector<std::string> think(EngineProcess& engine, const std::string& position, const std::string& go) {
  engine.send(position);
  engine.send(go);
  return engine.readUntil("bestmove", 30s);
}

std::string bestMoveOf(const std::vector<std::string>& lines) {
  if (lines.empty() || lines.back().rfind("bestmove ", 0) != 0) return "";
  const std::string rest = lines.back().substr(9);
  return rest.substr(0, rest.find(' '));
}

Move moveByText(Board* board, const std::string& text) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(board, moves);
  for (int i = 0; i < count; i++) {
    char name[8];
    moveToString(moves[i], name, 0);
    if (text == name) return moves[i];
  }
  return NONE_MOVE;
}

class TablePlay : public testing::TestWithParam<std::string> {};

TEST_P(TablePlay, WinsAgainstItselfWithTableMoves) {
  EngineProcess engine;
  startWithTables(engine);
  Board board = boardOf(GetParam());
  const int winner = board.turn;
  // Without captures or pawns the zeroing move is the mate: the game is as long as
  // the root's distance, up to the rounding of distances stored in moves.
  useSharedTables();
  TbPosition root = tbOf(board);
  int success;
  const int dtz = probe_dtz(&root, &success);
  ASSERT_GT(dtz, 0);
  std::string moves;
  for (int ply = 0;; ply++) {
    Move legal[MAX_MOVES];
    if (genAllLegalMoves(&board, legal) == 0) {
      EXPECT_TRUE(board.checkers) << "stalemate after" << moves;
      EXPECT_NE(board.turn, winner) << "the winner was mated";
      EXPECT_LE(std::abs(ply - dtz), 1) << "mate after " << ply << " plies, dtz " << dtz << ":" << moves;
      break;
    }
    ASSERT_LT(board.halfmoveClock, 100) << "fifty-move rule reached:" << moves;
    const std::vector<std::string> lines = think(
        engine, "position fen " + GetParam() + (moves.empty() ? "" : " moves" + moves), "go wtime 60000 btime 60000");
    const std::string text = bestMoveOf(lines);
    ASSERT_FALSE(text.empty()) << "no bestmove after" << moves;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("info depth", 0), std::string::npos) << line;
    EXPECT_EQ(lines.back().find("ponder"), std::string::npos) << lines.back();
    const Move move = moveByText(&board, text);
    ASSERT_NE(move, NONE_MOVE) << text << " is not legal after" << moves;
    Undo undo;
    applyMove(&board, move, &undo);
    moves += " " + text;
  }
  engine.send("quit");
  EXPECT_EQ(engine.waitExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(WonRoots, TablePlay,
                         testing::Values("8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "8/8/8/4k3/8/8/8/KR6 w - - 0 1",
                                         "7r/8/8/8/3K4/8/8/7k b - - 0 1"));

TEST(TableAnalysis, SpoilingMovesAreStruckAndTheRestSearched) {
  EngineProcess engine;
  startWithTables(engine);
  engine.send("setoption name AnalysisMode value true");
  const std::vector<std::string> lines = think(engine, "position fen 8/8/8/3k4/8/8/1r6/KQ6 w - - 0 1", "go depth 6");
  std::vector<std::string> struck;
  bool searched = false;
  for (const std::string& line : lines) {
    const std::string prefix = "info string ignoring ";
    if (line.rfind(prefix, 0) == 0) {
      ASSERT_EQ(line.substr(line.size() - 14), " as per Syzygy") << line;
      struck.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 14));
    }
    searched |= line.rfind("info depth", 0) == 0;
  }
  EXPECT_FALSE(struck.empty());
  EXPECT_TRUE(searched);
  const std::string best = bestMoveOf(lines);
  ASSERT_FALSE(best.empty());
  EXPECT_EQ(std::find(struck.begin(), struck.end(), best), struck.end()) << best << " was struck";
}

}  // namespace
