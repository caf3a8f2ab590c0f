#include <cmath>
#include <cstring>

#include "eval/network.h"
#include "eval/score.h"
#include "pktrain.h"
#include "tools_support.h"

namespace {

class TrainerTest : public ToolTest {
 protected:
  void TearDown() override {
    initPKNetwork();  // back to the compiled weights
    ToolTest::TearDown();
  }
};

TEST_F(TrainerTest, ForwardPassMatchesTheEngineNetworkThroughTheWeightText) {
  PKNetwork net, parsed;
  randomPK(&net, 7);
  // Large outputs, so that truncation and the ReLU cut-off are both exercised.
  for (auto& row : net.layer2Weights)
    for (float& w : row) w *= 300.0f;
  for (float& b : net.layer1Biases) b = -0.3f;
  net.layer2Biases[0] = -11.5f;
  net.layer2Biases[1] = 7.25f;

  const std::vector<std::string> lines = pkWeightLines(net);
  ASSERT_EQ(lines.size(), 34u);
  const char* text[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS];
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
    const int engine = computePKNetwork(setup(QuietPositions[n]));
    EXPECT_EQ(static_cast<int>(o.out[0]), scoreMidgame(engine)) << QuietPositions[n];
    EXPECT_EQ(static_cast<int>(o.out[1]), scoreEndgame(engine)) << QuietPositions[n];
    nonzero += engine != 0;
  }
  EXPECT_GT(nonzero, 0);
}

TEST_F(TrainerTest, GradientMatchesFiniteDifferences) {
  PKNetwork net;
  randomPK(&net, 11);
  for (auto& row : net.layer2Weights)
    for (float& w : row) w *= 100.0f;
  holdPK(&net);
  const Dataset data = samplesOf(QuietPositions);
  const std::vector<float> fixed = fixedHalves(data);
  const Objective objective = {0.006, 0.01, 0.5};
  std::vector<uint32_t> all(data.samples.size());
  for (size_t n = 0; n < all.size(); n++) all[n] = static_cast<uint32_t>(n);
  std::vector<double> gradient;
  batchGradient(data, fixed, all.data(), all.size(), net, objective, 2, &gradient);

  float* weights = reinterpret_cast<float*>(&net);
  ASSERT_EQ(gradient.size(), sizeof net / sizeof(float));
  const double count = static_cast<double>(all.size());
  const auto difference = [&](size_t p) {
    const float saved = weights[p];
    const float h = 1e-2f * std::max(1.0f, std::abs(saved));
    weights[p] = saved + h;
    const double up = networkLoss(data, fixed, net, objective, 1);
    weights[p] = saved - h;
    const double down = networkLoss(data, fixed, net, objective, 1);
    weights[p] = saved;
    return (up - down) / (2.0 * h) * count;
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
    if (gradient[p] == 0 || held[p]) continue;
    EXPECT_NEAR(gradient[p], difference(p), 1e-6 + 2e-2 * std::abs(gradient[p])) << "value " << p;
    checked++;
  }
  EXPECT_GT(checked, 500);
}

TEST_F(TrainerTest, TrainingMovesEveryValueButTheHeldOnes) {
  PKNetwork net;
  randomPK(&net, 3);
  const PKNetwork start = net;
  const Dataset data = samplesOf(QuietPositions);
  const TrainSettings settings = {3, 4, 1e-2, 1e-1, 1.0, 5};
  trainPK(data, data, {0.006, 0.01, 0.5}, settings, 2, &net, [](int, double, double) {});

  const float* before = reinterpret_cast<const float*>(&start);
  const float* after = reinterpret_cast<const float*>(&net);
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
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_EQ(lines[0].rfind("224 -0.46548759937286377 -1.2305964231491089 ", 0), 0u);
  EXPECT_TRUE(endsWith(lines[0], " -5.401995658874512"));
  EXPECT_EQ(lines[32].rfind("32 -7.726596832275391 8.474441528320312 ", 0), 0u);
  EXPECT_TRUE(endsWith(lines[32], " -115.28965759277344"));
  EXPECT_EQ(lines[33].rfind("32 12.201406478881836 -4.042949676513672 ", 0), 0u);
  EXPECT_TRUE(endsWith(lines[33], " 11.168551445007324"));
}

}  // namespace
