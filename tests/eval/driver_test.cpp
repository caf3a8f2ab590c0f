// The driver: cache protocol, colour symmetry and cache consistency over move trees.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "../support/fen_mirror.h"
#include "board/movegen.h"
#include "eval_fixture.h"

namespace {

const std::string DataDir = VELMORAN_TEST_DATA;

// A file that cannot be opened is reported as a failure but still gives an empty list. Callers
// check the size, so they do not go on with nothing to test.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  if (!file) ADD_FAILURE() << "cannot open " << path;
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Without a separator find returns npos and the whole line comes back.
std::string fenOfLabelled(const std::string& line) { return line.substr(0, line.find(" |")); }

// The FEN part of every labelled line of the small sample kept with the tests.
std::vector<std::string> labelledSample() {
  std::vector<std::string> fens;
  for (const std::string& line : readLines(DataDir + "/labelled-sample.txt")) fens.push_back(fenOfLabelled(line));
  return fens;
}

// The FEN part of every line of an xz-compressed labelled file.
std::vector<std::string> labelledXz(const std::string& path) {
  std::vector<std::string> fens;
  const std::string command = "xz -dc '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty list is returned if the pipe cannot be opened, and also comes out if xz prints
  // nothing. The caller's size check turns both into a failure.
  if (!pipe) return fens;
  // A line has to fit into 511 characters, because fgets would hand out the rest as another line.
  char line[512];
  while (fgets(line, sizeof line, pipe)) fens.push_back(fenOfLabelled(line));
  pclose(pipe);
  return fens;
}

class DriverTest : public EvalTest {
 protected:
  // The tests below replace the global network PKNN by an empty or a patterned one. Loading it
  // again here keeps that from reaching later tests.
  void TearDown() override { initPKNetwork(); }

  // Walks a move tree; at every node the warm caches of cachedThread must give the fresh value.
  void walk(Thread* cachedThread, Board* board, int depth) {
    // The fresh value is from White's view and has no Tempo. evaluateBoard answers for the side to
    // move, hence the sign and the added Tempo in the comparison.
    const int expected = fresh(board);
    const int sign = board->turn == WHITE ? 1 : -1;
    // The first pass may have to compute and store the value, the second finds it stored. Both
    // must give the same answer.
    for (int pass = 0; pass < 2; pass++) {
      // The copy is tied to the caching thread, while the original board keeps its own for fresh
      // and for the moves below.
      Board copy = *board;
      copy.thread = cachedThread;
      ASSERT_EQ(evaluateBoard(cachedThread, &copy), sign * expected + Tempo);
    }
    if (depth == 0) return;
    Move moves[MAX_MOVES];
    const int count = genAllLegalMoves(board, moves);
    // A failed ASSERT leaves only the innermost walk, so each level has to look for the failure
    // itself to end the whole recursion.
    for (int i = 0; i < count && !HasFatalFailure(); i++) {
      Undo undo;
      applyMove(board, moves[i], &undo);
      walk(cachedThread, board, depth - 1);
      revertMove(board, moves[i], &undo);
    }
  }

  // The full evaluation with the pawn-king slot of this position cleared first.
  int fresh(Board* board) {
    // The slot is picked by the low 16 bits of the pawn-king hash. Emptying it forces these terms
    // to be computed again, since evaluateBoardUncached would otherwise take a stored entry.
    thread->pawnKingCache[board->pawnKingHash & 0xFFFF] = PawnKingEntry{};
    return evaluateBoardUncached(thread.get(), board);
  }

  // Contempt 0 (a new thread's) and the network left out.
  void expectMirroredLabelled(const std::vector<std::string>& fens) {
    PKNN = PKNetwork{};
    for (const std::string& fen : fens) expectMirrored(fen);
  }

  // Every step-th position of perft.epd, walked to the given depth, with a network that
  // varies with the pawns and kings: its output must survive the pawn-king cache.
  void expectCachedAgrees(size_t step, int depth) {
    const std::vector<std::string> lines = readLines(DataDir + "/perft.epd");
    // With a step of 3, seven lines give at least the positions 0, 3 and 6.
    ASSERT_GE(lines.size(), 7u);
    auto weights = std::make_unique<TestWeights>();
    weights->fillPattern();
    weights->build();
    loadPKNetwork(&PKNN, weights->strings);
    // One thread serves all positions, so its caches still hold entries from earlier trees when a
    // new one starts. A stale entry taken for the wrong position would show up as a difference.
    std::unique_ptr<Thread> cached = newThread();
    for (size_t i = 0; i < lines.size(); i += step) {
      const std::string fen = lines[i].substr(0, lines[i].find(';'));
      Board board;
      ASSERT_TRUE(boardFromFEN(&board, fen.c_str(), 0)) << fen;
      SCOPED_TRACE(fen);
      walk(cached.get(), &board, depth);
      // The ASSERT in walk returns only from walk, so the failure must be looked for here before
      // going on to the next position.
      if (HasFatalFailure()) return;
    }
  }

  void expectMirrored(const std::string& fen) {
    const int eval = fresh(setup(fen));
    // Swapping the colours must turn White's score into its exact negative. The values come from
    // fresh, which adds no Tempo, so no side-to-move bonus disturbs the comparison.
    const std::string mirrored = mirrorFEN(fen);
    EXPECT_EQ(fresh(setup(mirrored)), -eval) << fen << "\nmirror " << mirrored;
  }
};

TEST_F(DriverTest, CachedValueIsSignedForTheSideToMove) {
  Board* board = setup("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  storeCachedEvaluation(thread.get(), board, 123);
  EXPECT_EQ(evaluateBoard(thread.get(), board), 123 + Tempo);

  board = setup("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  // The value is stored from White's view. With Black to move 123 comes back as -123 + Tempo, and
  // -5000 below as 5000 + Tempo.
  storeCachedEvaluation(thread.get(), board, 123);
  EXPECT_EQ(evaluateBoard(thread.get(), board), -123 + Tempo);
  storeCachedEvaluation(thread.get(), board, -5000);
  EXPECT_EQ(evaluateBoard(thread.get(), board), 5000 + Tempo);
}

TEST_F(DriverTest, NullMoveMirrorsTheParent) {
  Board* board = setup("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  thread->height = 1;
  thread->playedMoves[0] = NULL_MOVE;
  thread->staticEvals[0] = 57;
  // The parent's 57 already holds the Tempo of its own mover. Its plain value is 57 - Tempo, which
  // is negated for the other side and given a new Tempo: -(57 - Tempo) + Tempo = 2 * Tempo - 57.
  EXPECT_EQ(evaluateBoard(thread.get(), board), 2 * Tempo - 57);
}

TEST_F(DriverTest, StoresWhatItReturns) {
  Board* board = setup("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3");
  const int first = evaluateBoard(thread.get(), board);
  int cached;
  ASSERT_TRUE(getCachedEvaluation(thread.get(), board, &cached));
  // The cache is read for the side to move, here Black, and without Tempo. The line below reaches
  // the same number from White's view by negating it.
  EXPECT_EQ(cached + Tempo, first);
  EXPECT_EQ(-fresh(board) + Tempo, first);
  // fresh has just emptied this slot, so an entry found now was stored by that evaluation.
  ASSERT_NE(getCachedPawnKingEval(thread.get(), board), nullptr);
}

// The driver's sum, phase blend and scaling recomputed from the single terms; the contempt
// must reach complexity and the scale factor.
TEST_F(DriverTest, BlendsTheSumOfTheTerms) {
  struct Case {
    const char* fen;
    // The phase counts 1 for a minor piece, 2 for a rook and 4 for a queen: the start position has
    // 8 + 8 + 8 = 24, three queens alone 12. The factor is out of 128, so 64 in the ending with
    // bishops of opposite colours halves the endgame part.
    int phase, factor;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 24, 128},
      {"r1bq1rk1/pp2nppp/2n1p3/3pP3/3P4/P1PB1N2/5PPP/R1BQK2R w KQ - 1 10", 22, 128},
      {"8/5pk1/6p1/1P6/8/6PK/8/8 w - - 0 50", 0, 112},
      {"4k3/4p3/4p3/8/8/8/8/2B1K3 w - - 0 1", 1, 0},
      {"2b1k3/p7/8/8/8/8/PP6/2B1K3 b - - 0 1", 2, 64},
      {"4k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1", 12, 96},
  };
  for (const int contempt : {0, S(25, -35)}) {
    for (const Case& c : cases) {
      thread->contempt = contempt;
      thread->pawnKingCache[setup(c.fen)->pawnKingHash & 0xFFFF] = PawnKingEntry{};
      TermScores t = terms(c.fen);
      Board* board = &thread->board;
      int eval = board->psqtScore + contempt + computePKNetwork(board);
      for (const auto term :
           {&TermScores::pawns, &TermScores::kingsPawns, &TermScores::knights, &TermScores::bishops, &TermScores::rooks,
            &TermScores::queens, &TermScores::kings, &TermScores::passed, &TermScores::threats, &TermScores::space})
        eval += (t.*term)[WHITE] - (t.*term)[BLACK];
      eval += evaluateClosedness(&t.ei, board);
      // Complexity takes the sum so far as input, so it has to come after all other terms. The
      // scale factor then reads the finished sum, complexity included.
      eval += evaluateComplexity(&t.ei, board, eval);
      ASSERT_EQ(evaluateScaleFactor(board, eval), c.factor) << c.fen;

      const int mg = scoreMidgame(eval), eg = scoreEndgame(eval);
      // The factor touches only the endgame half. With mg 100, eg 40, phase 12 and factor 96 this
      // is (1200 + 40 * 12 * 96 / 128) / 24 = (1200 + 360) / 24 = 65. The order of the integer
      // divisions matters, because each one cuts off a remainder and the test compares for
      // equality.
      const int expected = (mg * c.phase + eg * (24 - c.phase) * c.factor / 128) / 24;
      EXPECT_EQ(fresh(board), expected) << c.fen << " contempt " << Packed{contempt};
    }
  }
}

TEST_F(DriverTest, ColourSymmetryOnOpenings) {
  PKNN = PKNetwork{};
  const std::vector<std::string> fens = readLines(DataDir + "/openings-8ply.epd");
  // Keeps a missing or shortened file from passing as a loop over nothing.
  ASSERT_GT(fens.size(), 1000u);
  for (const std::string& fen : fens) expectMirrored(fen);
}

TEST_F(DriverTest, ColourSymmetryOnLabelledPositions) {
  const std::vector<std::string> fens = labelledSample();
  ASSERT_GT(fens.size(), 1000u);
  expectMirroredLabelled(fens);
}

TEST_F(DriverTest, CachedAgreesWithFreshOverPerftTrees) { expectCachedAgrees(3, 2); }

// Only the exact value "1" turns the long tests on. An unset variable or any other text leaves
// them off.
bool longTests() {
  const char* flag = std::getenv("VELMORAN_LONG_TESTS");
  return flag && std::string(flag) == "1";
}

// The whole labelled set from VELMORAN_LABELLED_DATA, an xz file such as selfplay-1.txt.xz.
TEST_F(DriverTest, ColourSymmetryOnEveryLabelledPosition) {
  if (!longTests()) GTEST_SKIP() << "set VELMORAN_LONG_TESTS=1";
  const char* path = std::getenv("VELMORAN_LABELLED_DATA");
  if (!path) GTEST_SKIP() << "set VELMORAN_LABELLED_DATA to an xz file of labelled positions";
  const std::vector<std::string> fens = labelledXz(path);
  ASSERT_GT(fens.size(), 1000u) << "cannot read labelled positions from " << path;
  expectMirroredLabelled(fens);
}

TEST_F(DriverTest, CachedAgreesWithFreshOverDeeperPerftTrees) {
  if (!longTests()) GTEST_SKIP() << "set VELMORAN_LONG_TESTS=1";
  // Takes every position instead of every third and goes one ply deeper than the short test, which
  // multiplies the number of nodes.
  expectCachedAgrees(1, 3);
}

}  // namespace
