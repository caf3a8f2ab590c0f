// Match statistics: Elo difference with its error bar, likelihood of
// superiority, pentanomial counts of game pairs and the sequential test.
#pragma once

#include <array>
#include <cstdint>

struct MatchScore {
  int wins = 0, draws = 0, losses = 0;  // of the first engine
  // Game pairs (same opening, colours reversed) by the first engine's points:
  // 0, 0.5, 1, 1.5, 2.
  std::array<int, 5> pairs{};

  int games() const { return wins + draws + losses; }
  int pairCount() const { return pairs[0] + pairs[1] + pairs[2] + pairs[3] + pairs[4]; }
};

// Points of one game for the first engine: 0, 1 (draw) or 2 (win), in half points.
void addGame(MatchScore& score, int halfPoints);
void addPair(MatchScore& score, int halfPoints);

// The logistic model: expected score of an Elo difference, and its inverse.
double eloToScore(double elo);
double scoreToElo(double score);

struct EloEstimate {
  double elo = 0;
  double errorBar = 0;  // half width of the 95% interval, in Elo
  double los = 0.5;     // probability that the first engine is the stronger
  bool pentanomial = false;
};

// Elo from the score of all games; the error bar from the variance of the game
// pairs when there are any, otherwise from the win/draw/loss counts. Infinite
// values come out as +-inf.
EloEstimate estimateElo(const MatchScore& score);

struct SprtConfig {
  double elo0 = 0, elo1 = 5, alpha = 0.05, beta = 0.05;
};

double sprtLowerBound(const SprtConfig& sprt);  // log(beta / (1 - alpha))
double sprtUpperBound(const SprtConfig& sprt);  // log((1 - beta) / alpha)

// Generalised log-likelihood ratio of elo1 against elo0: for each hypothesis
// the most likely outcome distribution with the expected score of its Elo,
// over the game pairs (pentanomial) when there are any, otherwise over single
// games (trinomial).
double sprtLLR(const MatchScore& score, const SprtConfig& sprt);

enum class SprtDecision { Continue, AcceptH0, AcceptH1 };
SprtDecision sprtDecision(const MatchScore& score, const SprtConfig& sprt);
