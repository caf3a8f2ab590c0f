#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "search_support.h"

namespace {

// The score of the root searched to the given depth, on the main thread alone.
int searchRoot(Pool& pool, Board* board, int depth, PrincipalLine* line) {
  Thread* thread = pool.prepare(board);
  ABORT_SIGNAL = 0;
  thread->depth = depth;
  thread->multiPV = 0;
  if (setjmp(thread->abortJump)) {
    ADD_FAILURE() << "search aborted";
    return 0;
  }
  return search(thread, line, -MATE_SCORE, MATE_SCORE, depth);
}

struct MateCase {
  const char* fen;
  int moves;  // mate in this many moves of the side to move
};

class Mates : public ::testing::TestWithParam<MateCase> {};

// The brute-force solver fixes the distance; the search must report exactly it
// and play a move that keeps the mate on that distance.
TEST_P(Mates, FoundWithExactScore) {
  const MateCase& c = GetParam();
  Board board = boardOf(c.fen);
  ASSERT_TRUE(mateWithin(&board, c.moves));
  ASSERT_FALSE(mateWithin(&board, c.moves - 1));

  // The network flavour's pruning, led by another evaluation, needs more depth for
  // some of these mates.
  constexpr int depth = NetworkFlavour ? 24 : 16;
  clearTT();
  Pool pool(1);
  resetThreadPool(pool.threads);
  const Move best = pool.bestMoveAtDepth(&board, depth);
  EXPECT_EQ(pool.threads->progress->values[depth], MATE_SCORE - (2 * c.moves - 1));

  const PrincipalLine& line = pool.threads->pv;
  ASSERT_GT(line.length, 0);
  EXPECT_EQ(best, line.line[0]);
  EXPECT_LE(line.length, 2 * c.moves - 1);
  expectLegalLine(board, line.line, line.length);

  Undo undo;
  applyMove(&board, best, &undo);
  if (c.moves == 1) {
    EXPECT_TRUE(isCheckmate(board));
    return;
  }
  for (Move reply : legalMoves(board)) {
    Board after = board;
    applyMove(&after, reply, &undo);
    EXPECT_TRUE(mateWithin(&after, c.moves - 1)) << moveText(best) << " " << moveText(reply);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Search, Mates,
    ::testing::Values(MateCase{"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1},
                      MateCase{"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", 1},
                      MateCase{"6rk/6pp/8/6N1/8/8/8/6K1 w - - 0 1", 1}, MateCase{"1k6/7P/1K6/8/8/8/8/8 w - - 0 1", 1},
                      MateCase{"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2},
                      MateCase{"3k4/8/4K3/8/8/8/8/R7 w - - 0 1", 2}, MateCase{"r7/8/8/8/8/4k3/8/3K4 b - - 0 1", 2},
                      MateCase{"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 3},
                      MateCase{"8/8/8/8/6k1/8/5K2/3q4 b - - 0 1", 3}, MateCase{"7k/8/8/5K2/8/8/8/6R1 w - - 0 1", 3},
                      MateCase{"7k/8/8/4K3/8/8/8/6R1 w - - 0 1", 4}));

TEST(Search, RootWithoutMovesScoresMateOrStalemate) {
  const struct {
    const char* fen;
    int value;
  } cases[] = {
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},
      {"8/8/8/8/8/6k1/5q2/7K w - - 0 1", 0},
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", -MATE_SCORE},
  };
  for (const auto& c : cases) {
    Board board = boardOf(c.fen);
    Pool pool(1);
    PrincipalLine line;
    for (int depth : {1, 4}) {
      EXPECT_EQ(searchRoot(pool, &board, depth, &line), c.value) << c.fen;
      EXPECT_EQ(line.length, 0);
    }
    Move best, ponder;
    getBestMove(pool.threads, &board, &pool.limits, &best, &ponder);
    EXPECT_EQ(best, NONE_MOVE);
    EXPECT_EQ(ponder, NONE_MOVE);
  }
}

// Down a queen and two rooks, White holds only by perpetual check: the repeated
// position scores +1 or -1 by bit 1 of the node counter, never 0 and never more.
TEST(Search, PerpetualCheckScoresAsRepetition) {
  Board board = boardOf("1r3rk1/5p1p/8/8/8/q7/3Q4/7K w - - 0 1");
  clearTT();
  Pool pool(1);
  // The network flavour's search sees the perpetual from a greater depth.
  for (int depth : NetworkFlavour ? std::vector<int>{12, 16} : std::vector<int>{8, 12}) {
    PrincipalLine line;
    const int value = searchRoot(pool, &board, depth, &line);
    EXPECT_TRUE(value == 1 || value == -1) << depth << ": " << value;
    expectLegalLine(board, line.line, line.length);
  }
}

// A drawn node below the root scores 1 - (nodes AND 2) with the node just counted:
// +1, -1, -1, +1, +1, ... as the counter runs 1, 2, 3, 4, 5, ...
TEST(Search, DrawScoreAlternatesWithBitOneOfTheNodeCounter) {
  Board board = boardOf("8/8/4k3/8/8/3NK3/8/8 w - - 0 1");  // a lone knight cannot mate
  Pool pool(1);
  Thread* thread = pool.prepare(&board);
  thread->height = 1;
  thread->depth = 5;
  ABORT_SIGNAL = 0;
  PrincipalLine line;
  for (uint64_t nodes = 1; nodes <= 8; nodes++) {
    const int expected = 1 - int(nodes & 2);
    const int value = nodes % 2 ? search(thread, &line, -100, 100, 3) : qsearch(thread, &line, -100, 100);
    EXPECT_EQ(value, expected) << nodes;
    EXPECT_EQ(thread->nodes.load(), nodes);
  }
}

// go nodes with two threads: each thread stops on its own half, the main thread exactly there.
TEST(Search, NodeLimitIsSplitAcrossThreads) {
  Board board = boardOf("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  Pool pool(2);
  pool.limits.useNodeLimit = 1;
  pool.limits.maxNodes = 20000;
  Move best, ponder;
  getBestMove(pool.threads, &board, &pool.limits, &best, &ponder);
  EXPECT_EQ(pool.threads[0].nodes.load(), 10000u);
  EXPECT_LE(pool.threads[1].nodes.load(), 10000u);
  EXPECT_EQ(nodesSearchedThreadPool(pool.threads), pool.threads[0].nodes.load() + pool.threads[1].nodes.load());
  EXPECT_GE(pool.threads->progress->depth, 1);
  EXPECT_EQ(best, pool.threads->progress->bestMoves[pool.threads->progress->depth]);
}

// Fixed-depth searches of ordinary positions: the answer and the whole principal
// variation are legal, and the answer heads the line.
TEST(Search, PrincipalVariationIsAlwaysLegal) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "4k3/1P6/8/3pP3/8/8/6p1/4K2R w K d6 0 1",
  };
  for (const char* fen : fens) {
    Board board = boardOf(fen);
    Pool pool(1);
    Move ponder;
    const Move best = pool.bestMoveAtDepth(&board, 9, &ponder);
    const PrincipalLine& line = pool.threads->pv;
    ASSERT_GT(line.length, 0) << fen;
    EXPECT_EQ(best, line.line[0]) << fen;
    EXPECT_EQ(ponder, line.length > 1 ? line.line[1] : NONE_MOVE) << fen;
    expectLegalLine(board, line.line, line.length);
  }
}

// The same over every perft position and a spread of openings, with two threads.
TEST(Search, PrincipalVariationIsLegalOverManyPositions) {
  if (!std::getenv("VELMORAN_LONG_TESTS")) GTEST_SKIP() << "set VELMORAN_LONG_TESTS=1 to run";
  std::vector<std::string> fens;
  for (const char* name : {"/perft.epd", "/openings-8ply.epd"}) {
    std::ifstream file(std::string(VELMORAN_TEST_DATA) + name);
    ASSERT_TRUE(file) << "cannot open " << VELMORAN_TEST_DATA << name;
    int index = 0;
    for (std::string line; std::getline(file, line); index++)
      if (index % 20 == 0 || name[6] == 'p') fens.push_back(line.substr(0, line.find(';')));
  }
  Pool pool(2);
  int searched = 0;
  for (const std::string& fen : fens) {
    Board board;
    std::memset(static_cast<void*>(&board), 0, sizeof board);
    if (!boardFromFEN(&board, fen.c_str(), 0) || legalMoves(board).empty()) continue;
    resetThreadPool(pool.threads);
    clearTT();
    Move ponder;
    const Move best = pool.bestMoveAtDepth(&board, 10, &ponder);
    const PrincipalLine& line = pool.threads->pv;
    ASSERT_GT(line.length, 0) << fen;
    EXPECT_EQ(best, line.line[0]) << fen;
    expectLegalLine(board, line.line, line.length);
    searched++;
  }
  EXPECT_GT(searched, 150);
}

// Each later line excludes the moves of the earlier ones.
TEST(Search, MultiPVLinesAreDistinctLegalMoves) {
  Board board = boardOf("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  Pool pool(1);
  pool.limits.multiPV = 3;
  pool.bestMoveAtDepth(&board, 7);
  const Thread* main = pool.threads;
  EXPECT_NE(main->bestMoves[0], main->bestMoves[1]);
  EXPECT_NE(main->bestMoves[0], main->bestMoves[2]);
  EXPECT_NE(main->bestMoves[1], main->bestMoves[2]);
  const std::vector<Move> moves = legalMoves(board);
  for (int i = 0; i < 3; i++) EXPECT_NE(std::find(moves.begin(), moves.end(), main->bestMoves[i]), moves.end());
}

TEST(Search, RootMoveListRestrictsTheAnswer) {
  Board board = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  Pool pool(1);
  pool.limits.useRootMoveList = 1;
  pool.limits.rootMoveList[0] = findMove(board, "a2a3");
  pool.limits.rootMoveList[1] = findMove(board, "h2h3");
  const Move best = pool.bestMoveAtDepth(&board, 6);
  EXPECT_TRUE(best == pool.limits.rootMoveList[0] || best == pool.limits.rootMoveList[1]) << moveText(best);
}

// A stop raised while the first iteration runs still yields a legal move. The
// stopper keeps raising the flag, since getBestMove clears it on entry.
TEST(Search, StopDuringFirstDepthStillAnswersALegalMove) {
  Board board = boardOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  const std::vector<Move> moves = legalMoves(board);
  for (int attempt = 0; attempt < 20; attempt++) {
    Pool pool(attempt % 2 + 1);
    pool.limits.isInfinite = 1;
    std::atomic<bool> done{false};
    std::thread stopper([&done] {
      while (!done.load()) ABORT_SIGNAL = 1;
    });
    Move best, ponder;
    getBestMove(pool.threads, &board, &pool.limits, &best, &ponder);
    done = true;
    stopper.join();
    EXPECT_NE(std::find(moves.begin(), moves.end(), best), moves.end()) << moveText(best);
    if (ponder != NONE_MOVE) {
      Board after = board;
      Undo undo;
      applyMove(&after, best, &undo);
      const std::vector<Move> replies = legalMoves(after);
      EXPECT_NE(std::find(replies.begin(), replies.end(), ponder), replies.end());
    }
  }
  ABORT_SIGNAL = 0;
}

TEST(Search, ReductionTableFollowsTheLogarithmRule) {
  initEngineTables();
  EXPECT_EQ(LMRTable[10][10], 3);
  EXPECT_EQ(LMRTable[63][63], 8);
  EXPECT_EQ(LMRTable[3][3], 1);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(LMRTable[0][i], 0);
    EXPECT_EQ(LMRTable[i][0], 0);
    EXPECT_EQ(LMRTable[1][i], 0);  // ln 1 = 0 leaves only the 0.75
  }
  for (int d = 1; d < 63; d++)
    for (int p = 1; p < 63; p++) {
      EXPECT_LE(LMRTable[d][p], LMRTable[d + 1][p]);
      EXPECT_LE(LMRTable[d][p], LMRTable[d][p + 1]);
    }
}

// The report lines of one search, as a GUI reads them.
TEST(Search, InfoLinesHaveTheReportFormat) {
  Board board = boardOf("3k4/8/4K3/8/8/8/8/R7 w - - 0 1");
  clearTT();
  Pool pool(2);
  pool.limits.multiPV = 2;
  testing::internal::CaptureStdout();
  pool.bestMoveAtDepth(&board, 16);
  std::istringstream output(testing::internal::GetCapturedStdout());

  const std::regex format(
      "info depth [0-9]+ seldepth [0-9]+ multipv [12] score (cp -?[0-9]+|mate -?[0-9]+)( lowerbound | upperbound | )"
      "time [0-9]+ nodes [0-9]+ nps [0-9]+ tbhits 0 hashfull [0-9]+ pv ([a-h][1-8][a-h][1-8][nbrq]? )*");
  int lines = 0, mateLines = 0;
  for (std::string line; std::getline(output, line); lines++) {
    EXPECT_TRUE(std::regex_match(line, format)) << line;
    mateLines += line.find("multipv 1 score mate 2 ") != std::string::npos;
  }
  EXPECT_GE(lines, 32);
  EXPECT_GT(mateLines, 0);
}

// After 2.5 s the main thread names each root move as it starts on it.
TEST(Search, CurrentMoveLinesAfterTwoAndAHalfSeconds) {
  if (!std::getenv("VELMORAN_LONG_TESTS")) GTEST_SKIP() << "set VELMORAN_LONG_TESTS=1 to run";
  Board board = boardOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  Pool pool(2);
  pool.limits.multiPV = 2;
  pool.limits.useMoveTime = 1;
  pool.limits.moveTimeMs = 4000;
  testing::internal::CaptureStdout();
  Move ponder;
  const Move best = pool.bestMoveAtDepth(&board, 60, &ponder);
  std::istringstream output(testing::internal::GetCapturedStdout());
  EXPECT_NE(best, NONE_MOVE);

  const std::regex format("info depth ([0-9]+) currmove ([a-h][1-8][a-h][1-8][nbrq]?) currmovenumber ([0-9]+)");
  const std::vector<Move> moves = legalMoves(board);
  int currentMoveLines = 0;
  for (std::string line; std::getline(output, line);) {
    std::smatch match;
    if (line.find("currmove") == std::string::npos) continue;
    ASSERT_TRUE(std::regex_match(line, match, format)) << line;
    EXPECT_NE(findMove(board, match[2]), NONE_MOVE) << line;
    const int number = std::stoi(match[3]);
    EXPECT_GE(number, 1);
    EXPECT_LE(number, int(moves.size()) + 1);
    currentMoveLines++;
  }
  EXPECT_GT(currentMoveLines, 0);
}

// Several threads on one table: run under the thread sanitizer, this shows the
// shared table and counters free of data races.
TEST(Search, SeveralThreadsShareTheTable) {
  Board board = boardOf("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  clearTT();
  Pool pool(4);
  Move ponder;
  const Move best = pool.bestMoveAtDepth(&board, 8, &ponder);
  const std::vector<Move> moves = legalMoves(board);
  EXPECT_NE(std::find(moves.begin(), moves.end(), best), moves.end());
  EXPECT_EQ(best, pool.threads->progress->bestMoves[8]);
  // The root entry is in the table (a sample of the first buckets, as hashfull
  // takes, can miss the few thousand entries of this search).
  Move ttMove;
  int value, eval, depth, bound;
  EXPECT_TRUE(getTTEntry(board.hash, 0, &ttMove, &value, &eval, &depth, &bound));
  // The helpers searched, and were joined: their counters no longer move.
  uint64_t nodes[4];
  for (int i = 1; i < 4; i++) {
    nodes[i] = pool.threads[i].nodes.load();
    EXPECT_GT(nodes[i], 0u) << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 1; i < 4; i++) EXPECT_EQ(pool.threads[i].nodes.load(), nodes[i]) << i;
}

}  // namespace
