/*
 * Checks that a position and its colour-flipped twin are equivalent for the move generator, the
 * evaluation and the training data. The tests flip FEN strings or labelled lines, then compare
 * texts, mirrored move lists, perft counts and scores of the pair. Scores are taken from White's
 * view, so a perfect pair sums to zero. The hand-written terms must reach that exactly, while the
 * network only has to stay within a mean bound.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "board/movegen.h"
#include "eval/evaluate.h"
#include "flip.h"
#include "model.h"
#include "tools_support.h"

namespace {

class FlipTest : public ToolTest {
 protected:
  // PKNN is global and one test zeroes it, so the weights are restored after each test here, even
  // one that a fatal assertion cut short. Otherwise later tests would evaluate without the
  // network.
  void TearDown() override {
    initPKNetwork();  // back to the compiled weights
    ToolTest::TearDown();
  }

  // Legal moves as text, each with its ranks mirrored when asked.
  std::set<std::string> legalMoves(const std::string& fen, bool mirrored) {
    Board* board = setup(fen.c_str());
    Move moves[MAX_MOVES];
    const int count = genAllLegalMoves(board, moves);
    // A set, because the twin's moves may be generated in another order.
    std::set<std::string> texts;
    for (int i = 0; i < count; i++) {
      char text[8];
      moveToString(moves[i], text, board->chess960);
      // Characters 1 and 3 are the rank digits, and '1' + '8' - digit mirrors them: e7e8q becomes
      // e2e1q. The files and a promotion letter stay.
      if (mirrored)
        for (int c : {1, 3}) text[c] = static_cast<char>('1' + '8' - text[c]);
      texts.insert(text);
    }
    return texts;
  }

  // Static evaluation, White's view, without Tempo.
  int whiteEval(const std::string& fen) { return evaluateBoardUncached(thread, setup(fen.c_str())); }
};

// Castling rights of one side only, en passant squares of both colours.
const std::vector<std::string> FlipCases = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b Kq e3 0 3",
    "rnbqkbnr/pppp1ppp/8/3Pp3/8/8/PPP1PPPP/RNBQKBNR w Qk e6 0 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 5 40",
};

TEST_F(FlipTest, FlippingTwiceGivesThePositionBack) {
  for (const std::string& fen : FlipCases) {
    const std::string twin = flipFen(fen);
    // Without this check a flip that returned its input unchanged would pass the round trip.
    EXPECT_NE(twin, fen);
    EXPECT_EQ(flipFen(twin), fen);
  }
  // The rank of the en passant square is mirrored with the board, e3 to e6, and the swapped rights
  // are written with White's first again: Kq gives Qk, not kQ.
  EXPECT_EQ(flipFen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b Kq e3 0 3"),
            "rnbqkbnr/pppp1ppp/8/3Pp3/8/8/PPP1PPPP/RNBQKBNR w Qk e6 0 3");
  // Chess960 rights by rook file, White's first.
  EXPECT_EQ(flipFen("bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFh - 2 9"),
            "bq1bnrkr/npp1p1pp/p2p4/5p2/2P5/3PPN2/PP3PPP/BQNB1RKR b Hhf - 2 9");
}

TEST_F(FlipTest, TwinHasTheMirroredMovesAndPerft) {
  for (const std::string& fen : FlipCases) {
    const std::string twin = flipFen(fen);
    EXPECT_EQ(legalMoves(twin, false), legalMoves(fen, true)) << fen;
    EXPECT_EQ(perft(setup(twin.c_str()), 3), perft(setup(fen.c_str()), 3)) << fen;
  }
}

TEST_F(FlipTest, LabelledLineOfTheTwinNegatesScoreAndResult) {
  // The result keeps its notation: 1.0 turns into 0.0, but a bare 0 into 1. A score of 0 stays 0
  // without a sign.
  const struct {
    const char* line;
    const char* twin;
  } cases[] = {
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 5 40 | 34 | 1.0",
       "8/4p1p1/8/1r3P1K/kp5R/3P4/2P5/8 w - - 5 40 | -34 | 0.0"},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 5 40 | -120 | 0", "8/4p1p1/8/1r3P1K/kp5R/3P4/2P5/8 w - - 5 40 | 120 | 1"},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 5 40 | 0 | 0.5", "8/4p1p1/8/1r3P1K/kp5R/3P4/2P5/8 w - - 5 40 | 0 | 0.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flipLine(c.line), c.twin);
    EXPECT_EQ(flipLine(c.twin), c.line);
  }
  // A line without bars, a score that is no number and a result outside 0 to 1 each give an empty
  // string.
  for (const char* bad :
       {"no bars here", "8/8/8/8/8/8/8/K6k w - - 0 1 | x | 1.0", "8/8/8/8/8/8/8/K6k w - - 0 1 | 3 | 2"})
    EXPECT_EQ(flipLine(bad), "") << bad;
}

// Every hand-written term treats the colours alike, so without the network a position and
// its twin score exactly opposite; the trained network keeps the pair within a few cp.
constexpr double MeanNetworkAsymmetry = 3.0;

TEST_F(FlipTest, OpeningsScoreLikeTheirTwins) {
  std::ifstream in(VELMORAN_TEST_DATA "/openings-8ply.epd");
  std::vector<std::string> fens;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) fens.push_back(line);
  // A missing or cut file fails here, before the mean below divides by the number of positions.
  ASSERT_GT(fens.size(), 1000u);

  double asymmetry = 0;
  for (const std::string& fen : fens) asymmetry += std::abs(whiteEval(fen) + whiteEval(flipFen(fen)));
  EXPECT_LE(asymmetry / fens.size(), MeanNetworkAsymmetry);

  // A fresh thread, so that no cached pawn-king entry carries the network.
  PKNN = PKNetwork{};
  // whiteEval evaluates through thread, so the member has to be pointed at the new pool before the
  // next call.
  deleteThreadPool(thread);
  thread = createThreadPool(1);
  for (const std::string& fen : fens) ASSERT_EQ(whiteEval(fen), -whiteEval(flipFen(fen))) << fen;
}

TEST_F(FlipTest, LabelledPositionsLoadWithTwinsThatScoreOpposite) {
  Dataset train, valid;
  const LoadReport report = loadDatasets({VELMORAN_TEST_DATA "/labelled-sample.txt"}, 1, UINT64_MAX, true, &train,
                                         &valid);
  ASSERT_GT(report.lines, 4000u);
  EXPECT_EQ(report.mismatches, 0u);
  ASSERT_GT(train.samples.size(), 2000u);
  // Each position is directly followed by its twin, so the loop below can step by two and read n
  // and n + 1 as a pair.
  ASSERT_EQ(train.samples.size() % 2, 0u);

  Values values;
  engineValues(&values);
  double asymmetry = 0;
  for (size_t n = 0; n < train.samples.size(); n += 2) {
    const Sample &s = train.samples[n], &twin = train.samples[n + 1];
    EXPECT_EQ(s.result + twin.result, 1.0f);
    EXPECT_EQ(s.score, -twin.score);
    EXPECT_EQ(s.tempo, -twin.tempo);
    double mg[2], eg[2];
    sampleHalves(train, s, values, &mg[0], &eg[0]);
    sampleHalves(train, twin, values, &mg[1], &eg[1]);
    // Takes the network's share out of both halves before blending. What remains is the
    // hand-written part, which must be exactly opposite in the twin.
    const auto hand = [](const Sample& x, double m, double e) {
      return blendExact(x, static_cast<int>(m) - x.networkMg, static_cast<int>(e) - x.networkEg);
    };
    ASSERT_EQ(hand(s, mg[0], eg[0]), -hand(twin, mg[1], eg[1])) << n;
    // The full halves, network included, need not cancel, so only the size of the sum is gathered
    // here and bounded as a mean over the pairs.
    asymmetry += std::abs(blendExact(s, static_cast<int>(mg[0]), static_cast<int>(eg[0])) +
                          blendExact(twin, static_cast<int>(mg[1]), static_cast<int>(eg[1])));
  }
  EXPECT_LE(asymmetry / (train.samples.size() / 2), MeanNetworkAsymmetry);
}

}  // namespace
