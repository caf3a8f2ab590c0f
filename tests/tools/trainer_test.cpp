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
  int checked = 0;
  for (size_t p = 0; p < gradient.size(); p++) {
    if (gradient[p] == 0) continue;
    const float saved = weights[p];
    const float h = 1e-2f * std::max(1.0f, std::abs(saved));
    weights[p] = saved + h;
    const double up = networkLoss(data, fixed, net, objective, 1);
    weights[p] = saved - h;
    const double down = networkLoss(data, fixed, net, objective, 1);
    weights[p] = saved;
    const double difference = (up - down) / (2.0 * h) * count;
    EXPECT_NEAR(gradient[p], difference, 1e-6 + 2e-2 * std::abs(gradient[p])) << "value " << p;
    checked++;
  }
  EXPECT_GT(checked, 500);
}

}  // namespace
