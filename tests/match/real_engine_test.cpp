// Whole matches with real engines through their pipes: this build's own
// engine, and Debian's stockfish at a limited strength when it is installed.
#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

#include "match.h"

namespace {

// Plays two-game matches between engine processes and requires that they finish by the rules
// without a fault by either engine. pairOfGames builds the shared configuration, chess960 may
// alter it, and expectCleanPair hands it to runMatch and checks the result. The tests differ in
// the opponent and in the kind of start position.
const char* const Stockfish = "/usr/games/stockfish";

MatchConfig pairOfGames(EngineConfig first, EngineConfig second) {
  MatchConfig config;
  config.engines[0] = std::move(first);
  config.engines[1] = std::move(second);
  // The budget is counted in nodes, so the amount of search does not depend on how fast the
  // machine is.
  config.game.tc.nodes = 3000;
  // Two games make up the one pair that expectCleanPair looks for in pairCount.
  config.games = 2;
  config.concurrency = 2;
  config.openingsFile = VELMORAN_TEST_DATA "/openings-8ply.epd";
  config.seed = 11;
  config.ratingInterval = 0;
  return config;
}

// A failed ASSERT leaves this helper but not the test that called it, so Chess960 can still go on
// to its second match.
void expectCleanPair(const MatchConfig& config) {
  std::ostringstream out;
  std::atomic<bool> stop{false};
  MatchResult r = runMatch(config, out, stop);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.score.games(), 2) << out.str();
  EXPECT_EQ(r.score.pairCount(), 1);
  for (const GameSummary& g : r.games) {
    EXPECT_TRUE(g.termination == Termination::Normal) << g.reason;
    EXPECT_GT(g.plies, 0);
  }
  for (const FaultCounts& f : r.faults) EXPECT_EQ(f.timeLosses + f.illegalMoves + f.crashes + f.hangs, 0) << out.str();
}

TEST(RealEngine, VelmoranAgainstItself) {
  expectCleanPair(
      pairOfGames({"a", VELMORAN_BINARY, "", {{"Hash", "8"}}}, {"b", VELMORAN_BINARY, "", {{"Hash", "8"}}}));
}

TEST(RealEngine, VelmoranAgainstLimitedStockfish) {
  if (access(Stockfish, X_OK) != 0) GTEST_SKIP() << Stockfish << " is not installed";
  expectCleanPair(
      pairOfGames({"velmoran", VELMORAN_BINARY, "", {}},
                  {"", Stockfish, "", {{"UCI_LimitStrength", "true"}, {"UCI_Elo", "1500"}, {"Threads", "1"}}}));
}

// Chess960 from the numbered start positions: both engines told UCI_Chess960,
// castling king-takes-rook accepted by the arbiter.
MatchConfig chess960(MatchConfig config) {
  config.game.chess960 = true;
  config.openingsFile.clear();
  return config;
}

TEST(RealEngine, Chess960) {
  expectCleanPair(
      chess960(pairOfGames({"a", VELMORAN_BINARY, "", {{"Hash", "8"}}}, {"b", VELMORAN_BINARY, "", {{"Hash", "8"}}})));
  // The skip comes after the self-match, so that half runs without Stockfish too, and a failure in
  // it still fails the test.
  if (access(Stockfish, X_OK) != 0) GTEST_SKIP() << Stockfish << " is not installed";
  expectCleanPair(chess960(
      pairOfGames({"velmoran", VELMORAN_BINARY, "", {}},
                  {"", Stockfish, "", {{"UCI_LimitStrength", "true"}, {"UCI_Elo", "1500"}, {"Threads", "1"}}})));
}

}  // namespace
