// Elo, error bars, LOS and the sequential test on small samples worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "stats.h"

namespace {

constexpr double Z95 = 1.959963984540054;

// The logistic model in closed form: a score s is worth 400 log10(s / (1 - s)).
double elo(double s) { return 400 * std::log10(s / (1 - s)); }

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

MatchScore scoreOf(int wins, int draws, int losses, std::array<int, 5> pairs = {}) {
  MatchScore s;
  s.wins = wins, s.draws = draws, s.losses = losses, s.pairs = pairs;
  return s;
}

TEST(Stats, LogisticModel) {
  EXPECT_DOUBLE_EQ(eloToScore(0), 0.5);
  EXPECT_NEAR(eloToScore(400), 10.0 / 11, 1e-12);  // odds of 10 to 1
  EXPECT_NEAR(eloToScore(-400 * std::log10(3.0)), 0.25, 1e-12);
  EXPECT_NEAR(scoreToElo(10.0 / 11), 400, 1e-9);
  EXPECT_NEAR(scoreToElo(0.75), 400 * std::log10(3.0), 1e-9);
  EXPECT_TRUE(std::isinf(scoreToElo(1)) && scoreToElo(1) > 0);
  EXPECT_TRUE(std::isinf(scoreToElo(0)) && scoreToElo(0) < 0);
}

// +3 =4 -1 without pairs: the score is 5/8, the per-game scores 1, 1/2 and 0
// have variance (3 (3/8)^2 + 4 (1/8)^2 + (5/8)^2) / 8 = 7/64.
TEST(Stats, TrinomialExample) {
  EloEstimate e = estimateElo(scoreOf(3, 4, 1));
  EXPECT_FALSE(e.pentanomial);
  EXPECT_NEAR(e.elo, 400 * std::log10(5.0 / 3), 1e-9);
  EXPECT_NEAR(e.elo, 88.74, 0.01);
  double h = Z95 * std::sqrt(7.0 / 64 / 8);
  EXPECT_NEAR(e.errorBar, (elo(0.625 + h) - elo(0.625 - h)) / 2, 1e-9);
  EXPECT_NEAR(e.errorBar, 190.3, 0.1);
  // W - L = 2 over sqrt(W + L) = 2 standard deviations of a fair coin: Phi(1).
  EXPECT_NEAR(e.los, normalCdf(1), 1e-12);
  EXPECT_NEAR(e.los, 0.8413, 1e-4);
}

// Four pairs: one at 1-1 (two draws) and three at 1.5-0.5 (a win and a draw),
// so +3 =5 -0. Pair scores 1/2, 3/4, 3/4, 3/4: mean 11/16, variance
// ((3/16)^2 + 3 (1/16)^2) / 4 = 3/256.
TEST(Stats, PentanomialExample) {
  MatchScore score = scoreOf(3, 5, 0, {0, 0, 1, 3, 0});
  EloEstimate e = estimateElo(score);
  EXPECT_TRUE(e.pentanomial);
  EXPECT_NEAR(e.elo, 400 * std::log10(2.2), 1e-9);
  double h = Z95 * std::sqrt(3.0 / 256 / 4);
  EXPECT_NEAR(e.errorBar, (elo(11.0 / 16 + h) - elo(11.0 / 16 - h)) / 2, 1e-9);
  EXPECT_NEAR(e.los, normalCdf(std::sqrt(3.0)), 1e-12);

  // The same games scored as single games spread wider than as pairs.
  EXPECT_GT(estimateElo(scoreOf(3, 5, 0)).errorBar, e.errorBar);
}

TEST(Stats, EdgeCases) {
  EloEstimate none = estimateElo(MatchScore{});
  EXPECT_EQ(none.elo, 0);
  EXPECT_EQ(none.los, 0.5);
  EloEstimate allWins = estimateElo(scoreOf(4, 0, 0, {0, 0, 0, 0, 2}));
  EXPECT_TRUE(std::isinf(allWins.elo) && allWins.elo > 0);
  EXPECT_TRUE(std::isinf(allWins.errorBar));
  EloEstimate allDraws = estimateElo(scoreOf(0, 6, 0, {0, 0, 3, 0, 0}));
  EXPECT_EQ(allDraws.elo, 0);
  EXPECT_EQ(allDraws.errorBar, 0);
  EXPECT_EQ(allDraws.los, 0.5);
}

TEST(Stats, SprtBounds) {
  SprtConfig t{0, 5, 0.05, 0.05};
  EXPECT_NEAR(sprtLowerBound(t), -std::log(19.0), 1e-12);
  EXPECT_NEAR(sprtUpperBound(t), std::log(19.0), 1e-12);
  t.beta = 0.1;
  EXPECT_NEAR(sprtLowerBound(t), -std::log(9.5), 1e-12);
  EXPECT_NEAR(sprtUpperBound(t), std::log(18.0), 1e-12);
}

// With elo0 and elo1 at -+400 log10(3) the hypotheses expect scores 1/4 and 3/4.
TEST(Stats, SprtExamples) {
  const double e3 = 400 * std::log10(3.0);
  SprtConfig t{-e3, e3, 0.05, 0.05};
  // Pairs at 1 and 2 points, one each. Under 3/4 the observed mix is itself the
  // answer: 1/2 each. Under 1/4 both outcomes lie above the mean, so mass goes
  // to the unseen 0-2 pair: p(a) = (1/4) / (2 a) gives 1/4 and 1/8 (and 5/8 for
  // 0). LLR = 2 log(1/2) - log(1/4) - log(1/8) = log 8.
  MatchScore pairs = scoreOf(1, 3, 0, {0, 0, 1, 0, 1});
  EXPECT_NEAR(sprtLLR(pairs, t), std::log(8.0), 1e-9);
  // The same in single games: one win and one draw, no pairs.
  EXPECT_NEAR(sprtLLR(scoreOf(1, 1, 0), t), std::log(8.0), 1e-9);
  // The mirror image is just as sure of the other hypothesis.
  EXPECT_NEAR(sprtLLR(scoreOf(0, 3, 1, {1, 0, 1, 0, 0}), t), -std::log(8.0), 1e-9);

  // n pairs all won: the best distribution of mean s puts s on 2-0 and the
  // rest on 0-2, so LLR = n log(s1 / s0) = n log 3 here.
  MatchScore sweep = scoreOf(8, 0, 0, {0, 0, 0, 0, 4});
  EXPECT_NEAR(sprtLLR(sweep, t), 4 * std::log(3.0), 1e-9);
  EXPECT_EQ(sprtDecision(sweep, t), SprtDecision::AcceptH1);
  EXPECT_EQ(sprtDecision(scoreOf(2, 0, 0, {0, 0, 0, 0, 1}), t), SprtDecision::Continue);
}

// Level pairs only speak against a stronger engine: under the score s1 the
// best fit puts 2 (1 - s1) on 1-1 and the rest on 2-0, under s0 = 1/2 all on
// 1-1, so LLR = n log(2 (1 - s1)), and 204 level pairs are the first to accept
// elo0 = 0 against elo1 = 5.
TEST(Stats, SprtOnLevelPairs) {
  SprtConfig t{0, 5, 0.05, 0.05};
  double s1 = 1 / (1 + std::pow(10, -5.0 / 400));
  for (int n : {1, 10, 202, 204}) {
    MatchScore level = scoreOf(0, 2 * n, 0, {0, 0, n, 0, 0});
    EXPECT_NEAR(sprtLLR(level, t), n * std::log(2 * (1 - s1)), 1e-9) << n;
    EXPECT_EQ(sprtDecision(level, t), n < 203 ? SprtDecision::Continue : SprtDecision::AcceptH0) << n;
  }
}

// On a large sample with a small Elo difference the exact ratio meets the
// normal approximation n (s1 - s0) (2 mean - s0 - s1) / (2 var).
TEST(Stats, SprtMeetsTheNormalApproximation) {
  SprtConfig t{0, 5, 0.05, 0.05};
  MatchScore score = scoreOf(0, 0, 0, {300, 1800, 4000, 2000, 350});
  const double value[5] = {0, 0.25, 0.5, 0.75, 1};
  double n = score.pairCount(), mean = 0, var = 0;
  for (int k = 0; k < 5; k++) mean += score.pairs[k] * value[k] / n;
  for (int k = 0; k < 5; k++) var += score.pairs[k] * (value[k] - mean) * (value[k] - mean) / n;
  double s0 = 0.5, s1 = 1 / (1 + std::pow(10, -5.0 / 400));
  double normal = n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * var);
  EXPECT_NEAR(sprtLLR(score, t), normal, 0.02 * std::abs(normal));
}

}  // namespace
