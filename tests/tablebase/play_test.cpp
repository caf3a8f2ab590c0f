// The engine binary with tables set, driven through a pipe: it plays table moves
// at once, wins won endings against itself within the fifty-move rule, and in
// analysis mode strikes the moves that spoil the result.

#include <sstream>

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

// A root the tables settle is answered at once, with one info line that gives the
// tables' result as its score and the answer's moves as its principal variation.
struct TableAnswer {
  std::string score;  // "cp 31127", "cp 0", ...
  std::vector<std::string> pv;
  std::string ponder;  // empty when bestmove has none
};

TableAnswer tableAnswerOf(const std::vector<std::string>& lines) {
  TableAnswer answer;
  std::vector<std::string> infos;
  for (const std::string& line : lines)
    if (line.rfind("info depth", 0) == 0) infos.push_back(line);
  EXPECT_EQ(infos.size(), 1u) << "no search runs, so one line";
  if (infos.empty() || lines.empty()) return answer;
  std::istringstream info(infos[0]), best(lines.back());
  std::vector<std::string> w, b;
  for (std::string word; info >> word;) w.push_back(word);
  for (std::string word; best >> word;) b.push_back(word);
  const auto at = [&](const char* name) { return std::find(w.begin(), w.end(), name); };
  if (at("score") + 2 < w.end()) answer.score = *(at("score") + 1) + " " + *(at("score") + 2);
  EXPECT_NE(at("tbhits") + 1, w.end());
  if (at("tbhits") + 1 < w.end()) {
    EXPECT_GT(std::stoi(*(at("tbhits") + 1)), 0) << infos[0];
  }
  if (at("pv") != w.end()) answer.pv.assign(at("pv") + 1, w.end());
  if (b.size() == 4 && b[2] == "ponder") answer.ponder = b[3];
  EXPECT_FALSE(answer.pv.empty()) << infos[0];
  // The principal variation is the answer: the move, then the ponder move if any.
  EXPECT_EQ(answer.pv.size(), answer.ponder.empty() ? 1u : 2u) << infos[0];
  if (answer.pv.size() == 2) {
    EXPECT_EQ(answer.pv[1], answer.ponder);
  }
  if (answer.pv.empty()) answer.pv.push_back("");
  return answer;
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
  std::string moves, expected;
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
    // The ponder move of the last answer was the tables' choice for this side.
    if (!expected.empty()) {
      EXPECT_EQ(text, expected) << "after" << moves;
    }
    const TableAnswer answer = tableAnswerOf(lines);
    EXPECT_EQ(answer.score, board.turn == winner ? "cp 31127" : "cp -31127") << "after" << moves;
    EXPECT_EQ(answer.pv.front(), text);
    expected = answer.ponder;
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

// A drawn root scores 0 and a lost one the loss, each with the tables' reply when
// the position after the move is in them.
TEST(TableRoots, DrawsAndLossesAreScoredToo) {
  const struct {
    const char* fen;
    const char* score;
  } cases[] = {
      {"8/8/8/4k3/8/8/8/KN6 w - - 0 1", "cp 0"},
      {"8/8/8/4k3/8/8/8/KN6 b - - 0 1", "cp 0"},
      {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", "cp -31127"},
      {"8/8/3k4/8/8/2r5/8/KR6 w - - 0 1", "cp 0"},
  };
  EngineProcess engine;
  startWithTables(engine);
  for (const auto& c : cases) {
    const std::vector<std::string> lines = think(engine, std::string("position fen ") + c.fen, "go depth 8");
    const TableAnswer answer = tableAnswerOf(lines);
    EXPECT_EQ(answer.score, c.score) << c.fen;
    EXPECT_EQ(answer.pv.front(), bestMoveOf(lines)) << c.fen;
    Board board = boardOf(c.fen);
    for (const std::string& text : answer.pv) {
      const Move move = moveByText(&board, text);
      ASSERT_NE(move, NONE_MOVE) << text << " in " << c.fen;
      Undo undo;
      applyMove(&board, move, &undo);
    }
  }
}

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
