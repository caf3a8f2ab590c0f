#include "stats.h"

#include <cmath>
#include <limits>

namespace {

constexpr double Z95 = 1.959963984540054;  // two-sided 95% quantile of the normal law

struct Sample {
  double n = 0;     // number of observations
  double mean = 0;  // score per observation, 0..1
  double variance = 0;
};

// Observations scoring k / (count - 1) with frequencies given by counts.
template <size_t N>
Sample sampleOf(const std::array<int, N>& counts) {
  Sample s;
  for (size_t k = 0; k < N; k++) s.n += counts[k];
  if (s.n == 0) return s;
  for (size_t k = 0; k < N; k++) s.mean += counts[k] * (double(k) / (N - 1));
  s.mean /= s.n;
  for (size_t k = 0; k < N; k++) {
    double d = double(k) / (N - 1) - s.mean;
    s.variance += counts[k] * d * d;
  }
  s.variance /= s.n;
  return s;
}

Sample sampleOf(const MatchScore& score) {
  if (score.pairCount() > 0) return sampleOf(score.pairs);
  return sampleOf(std::array<int, 3>{score.losses, score.draws, score.wins});
}

}  // namespace

void addGame(MatchScore& score, int halfPoints) {
  (halfPoints == 2 ? score.wins : halfPoints == 1 ? score.draws : score.losses)++;
}

void addPair(MatchScore& score, int halfPoints) { score.pairs[halfPoints]++; }

double eloToScore(double elo) { return 1 / (1 + std::pow(10, -elo / 400)); }

double scoreToElo(double score) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (score <= 0) return -inf;
  if (score >= 1) return inf;
  return -400 * std::log10(1 / score - 1);
}

EloEstimate estimateElo(const MatchScore& score) {
  EloEstimate e;
  int n = score.games();
  if (n == 0) return e;
  double points = score.wins + 0.5 * score.draws;
  e.elo = scoreToElo(points / n);
  Sample s = sampleOf(score);
  e.pentanomial = score.pairCount() > 0;
  double halfWidth = Z95 * std::sqrt(s.variance / s.n);
  e.errorBar = (scoreToElo(s.mean + halfWidth) - scoreToElo(s.mean - halfWidth)) / 2;
  int decisive = score.wins + score.losses;
  if (decisive > 0)
    e.los = 0.5 * (1 + std::erf((score.wins - score.losses) / std::sqrt(2.0 * decisive)));
  return e;
}

double sprtLowerBound(const SprtConfig& sprt) { return std::log(sprt.beta / (1 - sprt.alpha)); }
double sprtUpperBound(const SprtConfig& sprt) { return std::log((1 - sprt.beta) / sprt.alpha); }

double sprtLLR(const MatchScore& score, const SprtConfig& sprt) {
  Sample s = sampleOf(score);
  // No spread yet (for instance only draws): the data cannot tell the two apart.
  if (s.n == 0 || s.variance <= 0) return 0;
  double s0 = eloToScore(sprt.elo0), s1 = eloToScore(sprt.elo1);
  return s.n * (s1 - s0) * (2 * s.mean - s0 - s1) / (2 * s.variance);
}

SprtDecision sprtDecision(const MatchScore& score, const SprtConfig& sprt) {
  double llr = sprtLLR(score, sprt);
  if (llr >= sprtUpperBound(sprt)) return SprtDecision::AcceptH1;
  if (llr <= sprtLowerBound(sprt)) return SprtDecision::AcceptH0;
  return SprtDecision::Continue;
}
