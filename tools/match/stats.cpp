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

// The most likely distribution over the outcomes k / (N - 1) whose mean is s,
// given the counts: p_k = counts_k / (n (1 + lambda (a_k - s))) with lambda the
// root of g(lambda) = sum counts_k (a_k - s) / (1 + lambda (a_k - s)), which
// falls as lambda grows. Outcomes never seen may take probability; when g has no
// root the remaining mass goes to the unseen outcome 0 or 1 at the end of the
// range. Returns the log-likelihood of the counts under that distribution.
template <size_t N>
double maxLogLikelihood(const std::array<int, N>& counts, double s) {
  auto value = [](size_t k) { return double(k) / (N - 1); };
  auto g = [&](double lambda) {
    double sum = 0;
    for (size_t k = 0; k < N; k++)
      if (counts[k]) sum += counts[k] * (value(k) - s) / (1 + lambda * (value(k) - s));
    return sum;
  };
  // 1 + lambda (a - s) must stay positive for a = 0 and a = 1.
  double low = -1 / (1 - s), high = 1 / s;
  double lambda;
  if (!counts[0] && g(high) >= 0) lambda = high;
  else if (!counts[N - 1] && g(low) <= 0) lambda = low;
  else {
    for (int i = 0; i < 200; i++) {
      double mid = (low + high) / 2;
      (g(mid) > 0 ? low : high) = mid;
    }
    lambda = (low + high) / 2;
  }
  double n = 0, sum = 0;
  for (int c : counts) n += c;
  for (size_t k = 0; k < N; k++)
    if (counts[k]) sum += counts[k] * std::log(counts[k] / (n * (1 + lambda * (value(k) - s))));
  return sum;
}

template <size_t N>
double logLikelihoodRatio(const std::array<int, N>& counts, const SprtConfig& sprt) {
  int n = 0;
  for (int c : counts) n += c;
  if (n == 0) return 0;
  return maxLogLikelihood(counts, eloToScore(sprt.elo1)) - maxLogLikelihood(counts, eloToScore(sprt.elo0));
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
  double low = scoreToElo(s.mean - halfWidth), high = scoreToElo(s.mean + halfWidth);
  // A clean sweep has no spread but an unbounded Elo: the bar is unbounded too.
  e.errorBar = std::isfinite(low) && std::isfinite(high) ? (high - low) / 2 : std::numeric_limits<double>::infinity();
  int decisive = score.wins + score.losses;
  if (decisive > 0) e.los = 0.5 * (1 + std::erf((score.wins - score.losses) / std::sqrt(2.0 * decisive)));
  return e;
}

double sprtLowerBound(const SprtConfig& sprt) { return std::log(sprt.beta / (1 - sprt.alpha)); }
double sprtUpperBound(const SprtConfig& sprt) { return std::log((1 - sprt.beta) / sprt.alpha); }

double sprtLLR(const MatchScore& score, const SprtConfig& sprt) {
  if (score.pairCount() > 0) return logLikelihoodRatio(score.pairs, sprt);
  return logLikelihoodRatio(std::array<int, 3>{score.losses, score.draws, score.wins}, sprt);
}

SprtDecision sprtDecision(const MatchScore& score, const SprtConfig& sprt) {
  double llr = sprtLLR(score, sprt);
  if (llr >= sprtUpperBound(sprt)) return SprtDecision::AcceptH1;
  if (llr <= sprtLowerBound(sprt)) return SprtDecision::AcceptH0;
  return SprtDecision::Continue;
}
