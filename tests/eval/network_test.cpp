// The pawn-king network: weight text parsing and the forward pass against a
// double-precision reference.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "eval_fixture.h"

namespace {

// Input rows from White's point of view.
std::vector<int> activeRows(const Board* board) {
  std::vector<int> rows;
  for (int sq = 0; sq < 64; sq++) {
    const int piece = board->squares[sq];
    // Pawns cannot stand on the first or last rank, so 48 rows per colour are enough: a2 (square
    // 8) is row 0 and h7 (square 55) is row 47. White's king takes rows 48 to 111, and Black's
    // pieces repeat the layout from 112, ending at 223.
    if (piece == makePiece(PAWN, WHITE)) rows.push_back(sq - 8);
    if (piece == makePiece(KING, WHITE)) rows.push_back(48 + sq);
    if (piece == makePiece(PAWN, BLACK)) rows.push_back(112 + sq - 8);
    if (piece == makePiece(KING, BLACK)) rows.push_back(160 + sq);
  }
  return rows;
}

// Sums the hidden layer from the bias and the active rows, cuts negatives to zero, then forms two
// outputs: out[0] is the midgame value and out[1] the endgame value.
void reference(const TestWeights& w, const Board* board, double out[2]) {
  double hidden[PKNETWORK_LAYER1];
  for (int i = 0; i < PKNETWORK_LAYER1; i++) {
    hidden[i] = w.layer1[i][PKNETWORK_INPUTS];
    for (int row : activeRows(board)) hidden[i] += w.layer1[i][row];
  }
  for (int o = 0; o < PKNETWORK_OUTPUTS; o++) {
    out[o] = w.layer2[o][PKNETWORK_LAYER1];
    for (int i = 0; i < PKNETWORK_LAYER1; i++) out[o] += std::max(0.0, hidden[i]) * w.layer2[o][i];
  }
}

class NetworkTest : public EvalTest {
 protected:
  // Tests here load their own weights into the global PKNN. Putting the compiled ones back keeps
  // later tests independent of the order, and TearDown runs even after a failed ASSERT.
  void TearDown() override { initPKNetwork(); }
  TestWeights* weights = new TestWeights();
  ~NetworkTest() override { delete weights; }

  // The compiled network agrees with the double-precision reference on weights, to the
  // truncation of each output.
  void expectMatchesReference(const char* fen) {
    double out[2];
    Board* board = setup(fen);
    reference(*weights, board, out);
    // PKNN must already hold the same network as weights, since this call reads the global one.
    const int packed = computePKNetwork(board);
    // A difference of one is allowed because rounding can cross an integer: 12.00001 truncates to
    // 12, but 11.99999 in single precision gives 11.
    EXPECT_LE(std::abs(scoreMidgame(packed) - std::trunc(out[0])), 1) << fen << " mg " << out[0];
    EXPECT_LE(std::abs(scoreEndgame(packed) - std::trunc(out[1])), 1) << fen << " eg " << out[1];
  }
};

TEST_F(NetworkTest, CompiledWeightsParse) {
  // The compiled text read again on its own, in double precision, must give the same outputs.
  for (int i = 0; i < PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS; i++) {
    // Fatal, because strtol below would read through the null pointer.
    ASSERT_NE(PKWeights[i], nullptr);
    char* end;
    // Steps over the leading count; end then marks where the first weight starts.
    std::strtol(PKWeights[i], &end, 10);
    // The first PKNETWORK_LAYER1 strings are hidden neurons and the rest are outputs, so string 32
    // fills layer2[0].
    double* values = i < PKNETWORK_LAYER1 ? weights->layer1[i] : weights->layer2[i - PKNETWORK_LAYER1];
    const int count = i < PKNETWORK_LAYER1 ? PKNETWORK_INPUTS + 1 : PKNETWORK_LAYER1 + 1;
    for (int k = 0; k < count; k++) values[k] = std::strtod(end, &end);
    EXPECT_EQ(*end, '\0') << "string " << i;
  }
  for (const char* fen :
       {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "8/5pk1/6p1/1P6/8/6PK/8/8 w - - 0 50"}) {
    expectMatchesReference(fen);
  }
}

TEST_F(NetworkTest, CompiledWeightsBeginAndEndWithTheGivenValues) {
  const struct {
    int string;
    std::string head, bias;
  } cases[] = {
      {0, "224 -0.46548759937286377 -1.2305964231491089 ", " -5.401995658874512"},
      {32, "32 -7.726596832275391 8.474441528320312 ", " -115.28965759277344"},
      {33, "32 12.201406478881836 -4.042949676513672 ", " 11.168551445007324"},
  };
  for (const auto& c : cases) {
    const std::string text = PKWeights[c.string];
    // With a start position of 0, rfind can match at the very beginning and nowhere else.
    EXPECT_EQ(text.rfind(c.head, 0), 0u) << "string " << c.string;
    // Keeps the subtraction in the next line from wrapping around on a short string.
    ASSERT_GE(text.size(), c.bias.size());
    EXPECT_EQ(text.substr(text.size() - c.bias.size()), c.bias) << "string " << c.string;
  }
  // And the parser puts them where the layout says.
  const float parsed[] = {PKNN.layer1Weights[0][0], PKNN.layer1Weights[1][0], PKNN.layer1Biases[0],
                          PKNN.layer2Weights[0][0], PKNN.layer2Weights[0][1], PKNN.layer2Biases[0],
                          PKNN.layer2Weights[1][0], PKNN.layer2Weights[1][1], PKNN.layer2Biases[1]};
  // The two layers are indexed differently: the second number of string 0 lands in
  // layer1Weights[1][0], input first, while the second number of string 32 lands in
  // layer2Weights[0][1], output first.
  const float given[] = {-0.46548759937286377f, -1.2305964231491089f, -5.401995658874512f,
                         -7.726596832275391f,   8.474441528320312f,   -115.28965759277344f,
                         12.201406478881836f,   -4.042949676513672f,  11.168551445007324f};
  for (int n = 0; n < 9; n++) EXPECT_EQ(parsed[n], given[n]) << "value " << n;
}

TEST_F(NetworkTest, MatchesDoublePrecisionReference) {
  weights->fillPattern();
  weights->build();
  loadPKNetwork(&PKNN, weights->strings);

  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
      "8/8/3k4/8/8/4K3/8/8 b - - 0 1",
      "r1bq1rk1/pp2nppp/2n1p3/3pP3/3P4/P1PB1N2/5PPP/R1BQK2R w KQ - 1 10",
      "8/5pk1/6p1/1P6/8/6PK/8/8 w - - 0 50",
  };
  for (const char* fen : fens) {
    expectMatchesReference(fen);
  }

  // Only pawns and kings matter: other pieces and the side to move do not.
  const int bare = computePKNetwork(setup("4k3/pp6/8/8/8/8/6PP/4K3 w - - 0 1"));
  // Pawns and kings are as in the bare position, with a queen, two rooks and a knight added and
  // Black to move.
  EXPECT_EQ(computePKNetwork(setup("r2qk3/pp6/8/8/8/8/6PP/1N2K2R b - - 0 1")), bare);
  // Moving the king from e1 to d1 swaps input row 52 for row 51, which shows that the equality
  // above is not from a constant output.
  EXPECT_NE(computePKNetwork(setup("4k3/pp6/8/8/8/8/6PP/3K4 w - - 0 1")), bare);
}

TEST_F(NetworkTest, OutputsTruncateTowardZero) {
  struct Case {
    double mgBias, egBias;
    int mg, eg;
  } cases[] = {{-0.5, 2.75, 0, 2}, {-1.5, -2.25, -1, -2}, {0.999, -0.999, 0, 0}, {-115.75, 11.5, -115, 11}};
  for (const Case& c : cases) {
    *weights = TestWeights{};
    // All other weights are zero, so each output equals its bias whatever the position. A bias of
    // -1.5 must give -1, where rounding down would give -2.
    weights->layer2[0][PKNETWORK_LAYER1] = c.mgBias;
    weights->layer2[1][PKNETWORK_LAYER1] = c.egBias;
    weights->build();
    loadPKNetwork(&PKNN, weights->strings);
    EXPECT_EQ(Packed{computePKNetwork(setup("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"))}, Packed{packScore(c.mg, c.eg)});
  }
}

}  // namespace

namespace {

// Weights whose float sums come out exact only in the stated order: a bias of 2^24 swallows
// each later +1, and 4097 * 4097 rounds to 16785408 unless fused with the add.
struct OrderCase {
  const char* name;
  // Sets just the weights that matter and relies on the others being zero beforehand.
  void (*fill)(TestWeights*);
};

// From 2^24 on, floats are two apart: 2^24 + 1 lies halfway and rounds back to 2^24.
constexpr double Two24 = 16777216.0;

const OrderCase OrderCases[] = {
    {"bias before the input rows",
     [](TestWeights* w) {
       // The test position has ten active rows. Added to the bias one at a time they vanish, and
       // the output is 2^24 - 2^24 = 0; summed before the bias they would leave 10.
       w->layer1[0][PKNETWORK_INPUTS] = Two24;
       for (int k = 0; k < PKNETWORK_INPUTS; k++) w->layer1[0][k] = 1;
       w->layer2[1][0] = 1;
       w->layer2[1][PKNETWORK_LAYER1] = -Two24;
     }},
    {"output sum from the bias, neuron by neuron",
     [](TestWeights* w) {
       // Thirty neurons each add 1 to an output that starts at 2^24, and all are lost before the
       // last neuron takes 2^24 away. Gathering the neurons first would leave 30.
       for (int i = 1; i < PKNETWORK_LAYER1 - 1; i++) w->layer1[i][PKNETWORK_INPUTS] = 1, w->layer2[0][i] = 1;
       w->layer1[PKNETWORK_LAYER1 - 1][PKNETWORK_INPUTS] = Two24;
       w->layer2[0][PKNETWORK_LAYER1 - 1] = -1;
       w->layer2[0][PKNETWORK_LAYER1] = Two24;
     }},
    {"product rounded before the add",
     [](TestWeights* w) {
       // The exact product is 16785409. Rounded on its own it cancels the bias to 0, while a fused
       // multiply-add would keep the 1.
       w->layer1[0][PKNETWORK_INPUTS] = 4097;
       w->layer2[0][0] = 4097;
       w->layer2[0][PKNETWORK_LAYER1] = -16785408;
     }},
};

TEST_F(NetworkTest, SinglePrecisionInTheStatedOrder) {
  for (const OrderCase& c : OrderCases) {
    *weights = TestWeights{};
    c.fill(weights);
    weights->build();
    loadPKNetwork(&PKNN, weights->strings);
    // Every case comes to zero in the stated order, so a nonzero half of the score shows which
    // output was summed differently.
    EXPECT_EQ(Packed{computePKNetwork(setup("r3k3/pp4p1/8/3p4/8/8/PPP4P/4K2R w - - 0 1"))}, Packed{packScore(0, 0)})
        << c.name;
  }
}

}  // namespace
