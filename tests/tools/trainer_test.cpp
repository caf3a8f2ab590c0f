/*
 * Runs the network trainer beside the engine's own evaluation and beside numerical slopes of its
 * loss. Tests draw a random network from a seed and view it as one flat array of floats, so that
 * PKHeld indices, gradient entries and weights share the same numbering. Some of them send the
 * weights through text into the global PKNN, which is what computePKNetwork then evaluates. The
 * symmetric tests rely on an order: holdPK restores the pinned values first, then symmetrisePK
 * derives the mirrored copies from the result.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "eval/network.h"
#include "eval/score.h"
#include "flip.h"
#include "pktrain.h"
#include "tools_support.h"

namespace {

// A held network with large outputs and its batch gradient over the quiet positions,
// with what finite differences of its loss need.
struct GradientCase {
  PKNetwork net;
  Dataset data;
  // Computed from the samples alone, so it stays valid while a test nudges the weights of net.
  std::vector<float> fixed;
  Objective objective = {0.006, 0.01, 0.5};
  std::vector<double> gradient;
  // Number of samples in the batch. The loss is a mean while batchGradient gives a sum, so a
  // numerical slope is multiplied by this before the two are compared.
  double count = 0;

  double loss() const { return networkLoss(data, fixed, net, objective, 1); }
};

class TrainerTest : public ToolTest {
 protected:
  // Tests may have loaded their own weights into PKNN, which outlives the fixture, so the compiled
  // ones go back before the next test starts.
  void TearDown() override {
    initPKNetwork();  // back to the compiled weights
    ToolTest::TearDown();
  }

  // Builds the network in a fixed order: scale, hold, symmetrise, then differentiate. With
  // symmetric set, the raw gradient is also folded, which moves the slope of each derived copy
  // onto the free value it comes from.
  GradientCase gradientCase(uint64_t seed, bool symmetric) {
    GradientCase c;
    randomPK(&c.net, seed);
    for (auto& row : c.net.layer2Weights)
      for (float& w : row) w *= 100.0f;
    // Has to follow the scaling, or a held second-layer weight would stay multiplied by 100.
    holdPK(&c.net);
    if (symmetric) symmetrisePK(&c.net);
    c.data = samplesOf(QuietPositions);
    c.fixed = fixedHalves(c.data);
    // The batch lists each sample once, so its gradient covers the same data as loss().
    std::vector<uint32_t> all(c.data.samples.size());
    for (size_t n = 0; n < all.size(); n++) all[n] = static_cast<uint32_t>(n);
    batchGradient(c.data, c.fixed, all.data(), all.size(), c.net, c.objective, 2, &c.gradient);
    if (symmetric) foldGradient(&c.gradient);
    c.count = static_cast<double>(all.size());
    return c;
  }
};

TEST_F(TrainerTest, ForwardPassMatchesTheEngineNetworkThroughTheWeightText) {
  PKNetwork net, parsed;
  randomPK(&net, 7);
  // Large outputs, so that truncation and the ReLU cut-off are both exercised.
  for (auto& row : net.layer2Weights)
    for (float& w : row) w *= 300.0f;
  for (float& b : net.layer1Biases) b = -0.3f;
  // Fractional biases make the rounding direction matter: if nothing else contributes, -11.5 must
  // become -11 as a cast to int gives, not the -12 of rounding down.
  net.layer2Biases[0] = -11.5f;
  net.layer2Biases[1] = 7.25f;

  const std::vector<std::string> lines = pkWeightLines(net);
  ASSERT_EQ(lines.size(), 34u);
  const char* text[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS];
  // These are pointers into lines, which must stay alive and unchanged until the loads below are
  // done.
  for (size_t i = 0; i < lines.size(); i++) text[i] = lines[i].c_str();
  EXPECT_EQ(lines[0].rfind("224 ", 0), 0u);
  EXPECT_EQ(lines[33].rfind("32 ", 0), 0u);

  loadPKNetwork(&parsed, text);
  EXPECT_EQ(std::memcmp(&parsed, &net, sizeof net), 0);  // the text round-trips every float
  loadPKNetwork(&PKNN, text);

  const Dataset data = samplesOf(QuietPositions);
  int nonzero = 0;
  for (size_t n = 0; n < data.samples.size(); n++) {
    PKOutputs o;
    forwardPK(net, data.samples[n], &o);
    // Sample n comes from position n, so one index serves both sides. The engine side reads the
    // weights just loaded into PKNN.
    const int engine = computePKNetwork(setup(QuietPositions[n]));
    EXPECT_EQ(static_cast<int>(o.out[0]), scoreMidgame(engine)) << QuietPositions[n];
    EXPECT_EQ(static_cast<int>(o.out[1]), scoreEndgame(engine)) << QuietPositions[n];
    nonzero += engine != 0;
  }
  // Two networks that output nothing would agree as well, so at least one score must differ from
  // zero.
  EXPECT_GT(nonzero, 0);
}

TEST_F(TrainerTest, GradientMatchesFiniteDifferences) {
  GradientCase c = gradientCase(11, false);
  PKNetwork& net = c.net;
  const std::vector<double>& gradient = c.gradient;

  float* weights = reinterpret_cast<float*>(&net);
  // Guards the flat view: one gradient entry per float, with no padding in the struct to shift the
  // indices.
  ASSERT_EQ(gradient.size(), sizeof net / sizeof(float));
  // Central difference with a step that grows with the weight: 5.0 moves by 0.05 each way, while
  // 0.2 moves by the minimum of 0.01. The saved value is written back as it was, since adding and
  // subtracting h could leave a rounding error for later entries.
  const auto difference = [&](size_t p) {
    const float saved = weights[p];
    const float h = 1e-2f * std::max(1.0f, std::abs(saved));
    weights[p] = saved + h;
    const double up = c.loss();
    weights[p] = saved - h;
    const double down = c.loss();
    weights[p] = saved;
    return (up - down) / (2.0 * h) * c.count;
  };
  std::vector<bool> held(gradient.size(), false);
  int heldSloped = 0;
  for (const HeldValue& h : PKHeld) {
    held[h.index] = true;
    EXPECT_EQ(gradient[h.index], 0.0) << "value " << h.index;
    heldSloped += std::abs(difference(h.index)) > 1e-6;
  }
  EXPECT_GT(heldSloped, 0);  // the loss does depend on them: the zero is the mask, not the data
  int checked = 0;
  for (size_t p = 0; p < gradient.size(); p++) {
    // A zero here means that no sample reaches the weight, for example because its input is
    // absent. The count after the loop makes sure that enough entries remain.
    if (gradient[p] == 0 || held[p]) continue;
    EXPECT_NEAR(gradient[p], difference(p), 1e-6 + 2e-2 * std::abs(gradient[p])) << "value " << p;
    checked++;
  }
  EXPECT_GT(checked, 500);
}

TEST_F(TrainerTest, TrainingMovesEveryValueButTheHeldOnes) {
  PKNetwork net;
  randomPK(&net, 3);
  // trainPK works in place, so the starting point has to be copied first.
  const PKNetwork start = net;
  const Dataset data = samplesOf(QuietPositions);
  const TrainSettings settings = {3, 4, 1e-2, 1e-1, 1.0, 5, false};
  trainPK(data, data, {0.006, 0.01, 0.5}, settings, 2, &net, [](int, double, double) {});

  const float* before = reinterpret_cast<const float*>(&start);
  const float* after = reinterpret_cast<const float*>(&net);
  // Exact equality is intended: a held value that drifts by one rounding step already fails.
  for (const HeldValue& h : PKHeld) EXPECT_EQ(after[h.index], h.value) << "value " << h.index;
  int moved = 0;
  for (size_t p = 0; p < sizeof net / sizeof(float); p++) moved += after[p] != before[p];
  EXPECT_GT(moved, 1000);  // decay alone moves every free input weight
}

TEST_F(TrainerTest, WeightTextCarriesTheHeldValuesInTheirOwnDigits) {
  PKNetwork net;
  randomPK(&net, 1);
  const std::vector<std::string> lines = pkWeightLines(net);
  const auto endsWith = [](const std::string& line, const std::string& tail) {
    // The length test comes first because the unsigned subtraction would wrap around for a line
    // shorter than the tail.
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  // rfind with position 0 can match only at the start, so this is a prefix test. The tails below
  // begin with a blank so that they match a whole number, not the end of a longer one.
  EXPECT_EQ(lines[0].rfind("224 -0.46548759937286377 -1.2305964231491089 ", 0), 0u);
  EXPECT_TRUE(endsWith(lines[0], " -5.401995658874512"));
  EXPECT_EQ(lines[32].rfind("32 -7.726596832275391 8.474441528320312 ", 0), 0u);
  EXPECT_TRUE(endsWith(lines[32], " -115.28965759277344"));
  EXPECT_EQ(lines[33].rfind("32 12.201406478881836 -4.042949676513672 ", 0), 0u);
  EXPECT_TRUE(endsWith(lines[33], " 11.168551445007324"));
}

TEST_F(TrainerTest, MirrorRowIsAnInvolutionBetweenTheColours) {
  const char* fen = "r1bqk1nr/1pp2pbp/3p2p1/p1n5/2PNP3/P1N4P/1P3PP1/R1BQKB1R w KQkq - 1 9";
  const std::string flipped = flipFen(fen);
  const Dataset data = samplesOf({fen}), twin = samplesOf({flipped.c_str()});
  std::vector<int> rows, mirrored;
  for (int r = 0; r < data.samples[0].rowCount; r++) rows.push_back(mirrorRow(data.samples[0].rows[r]));
  for (int r = 0; r < twin.samples[0].rowCount; r++) mirrored.push_back(twin.samples[0].rows[r]);
  // Flipping the board may change the order in which pieces are listed, so the rows are compared
  // as sorted lists.
  std::sort(rows.begin(), rows.end());
  std::sort(mirrored.begin(), mirrored.end());
  EXPECT_EQ(rows, mirrored);
  for (int row = 0; row < PKNETWORK_INPUTS; row++) {
    EXPECT_EQ(mirrorRow(mirrorRow(row)), row);
    EXPECT_NE(mirrorRow(row) < 112, row < 112) << row;  // always the other colour
  }
}

// A symmetric network gives a position and its twin opposite outputs, through the engine.
TEST_F(TrainerTest, SymmetricNetworkScoresTwinsOpposite) {
  PKNetwork net;
  randomPK(&net, 5);
  for (auto& row : net.layer2Weights)
    for (float& w : row) w *= 300.0f;
  holdPK(&net);
  symmetrisePK(&net);
  const float* values = reinterpret_cast<const float*>(&net);
  // Symmetrising must leave the held values as holdPK set them.
  for (const HeldValue& h : PKHeld) EXPECT_EQ(values[h.index], h.value) << h.index;

  const std::vector<std::string> lines = pkWeightLines(net);
  const char* text[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS];
  for (size_t i = 0; i < lines.size(); i++) text[i] = lines[i].c_str();
  loadPKNetwork(&PKNN, text);
  int large = 0;
  for (const char* fen : QuietPositions) {
    // setup refills the thread's single board, so this score is taken before the twin overwrites
    // the position.
    const int out = computePKNetwork(setup(fen));
    const int twin = computePKNetwork(setup(flipFen(fen).c_str()));
    // Float sums in another order may truncate one unit apart.
    EXPECT_LE(std::abs(scoreMidgame(out) + scoreMidgame(twin)), 1) << fen;
    EXPECT_LE(std::abs(scoreEndgame(out) + scoreEndgame(twin)), 1) << fen;
    large += std::abs(scoreMidgame(out)) > 20;
  }
  // Outputs near zero would pass the sums above whatever their signs, so several must be clearly
  // large.
  EXPECT_GT(large, 2);
}

// The folded gradient is the slope of the loss along a free value with its derived copies.
TEST_F(TrainerTest, FoldedGradientMatchesFiniteDifferencesOfTheSymmetricForm) {
  GradientCase c = gradientCase(13, true);
  PKNetwork& net = c.net;
  const std::vector<double>& gradient = c.gradient;

  float* weights = reinterpret_cast<float*>(&net);
  int checked = 0;
  for (size_t p = 0; p < gradient.size(); p++) {
    if (gradient[p] == 0) continue;
    // The whole network is saved because symmetrisePK rewrites the derived copies along with the
    // nudged value.
    const PKNetwork saved = net;
    const float h = 1e-2f * std::max(1.0f, std::abs(weights[p]));
    weights[p] += h;
    symmetrisePK(&net);
    const double up = c.loss();
    net = saved;
    weights[p] -= h;
    symmetrisePK(&net);
    const double down = c.loss();
    net = saved;
    // A step across a ReLU kink of a neuron or of its mirrored copy shows as unequal sides.
    const double mid = c.loss();
    const double right = (up - mid) / h, left = (mid - down) / h;
    // Slopes of 3 and 1 differ by 2, above the limit of 0.4, and are skipped; 1.05 and 1.00 differ
    // by 0.05, below 0.205, and are checked.
    if (std::abs(right - left) > 0.1 * (std::abs(right) + std::abs(left)) + 1e-12) continue;
    EXPECT_NEAR(gradient[p], (up - down) / (2.0 * h) * c.count, 1e-6 + 2e-2 * std::abs(gradient[p])) << "value " << p;
    checked++;
  }
  EXPECT_GT(checked, 300);
  // Moving a derived value alone breaks the symmetry, so it carries no gradient of its own.
  const int twinOfNeuron3 = PKNETWORK_LAYER1 / 2 + 3;
  // First-layer biases follow the input weights in the flat view. With 32 neurons, the twin of
  // neuron 3 is neuron 19.
  EXPECT_EQ(gradient[PKNETWORK_INPUTS * PKNETWORK_LAYER1 + twinOfNeuron3], 0.0);
  EXPECT_EQ(gradient[PKNETWORK_INPUTS * PKNETWORK_LAYER1 + PK_CONSTANT], 0.0);
}

TEST_F(TrainerTest, SymmetricTrainingStaysSymmetric) {
  PKNetwork net;
  randomPK(&net, 3);
  const Dataset data = samplesOf(QuietPositions);
  const TrainSettings settings = {3, 4, 1e-2, 1e-1, 1.0, 5, true};
  trainPK(data, data, {0.006, 0.01, 0.5}, settings, 2, &net, [](int, double, double) {});
  PKNetwork again = net;
  symmetrisePK(&again);
  // Symmetrising a second time must change no bit, which shows that training left each derived
  // copy equal to what its source gives.
  EXPECT_EQ(std::memcmp(&again, &net, sizeof net), 0);
  const float* after = reinterpret_cast<const float*>(&net);
  for (const HeldValue& h : PKHeld) EXPECT_EQ(after[h.index], h.value) << "value " << h.index;
}

}  // namespace
