// Time controls, the runner's clock, the go command, info parsing, opening
// order and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "options.h"

namespace {

// Times are written in seconds but expected in milliseconds. The numbers of a row count only when
// ok is true.
struct ClockCase {
  const char* text;
  bool ok;
  double baseMs, incMs;
  int moves;
};

// Minutes may come before a colon: 1:30+1 is 60 + 30 = 90 s, so 90000 ms, with 1000 ms added per
// move. The number before a slash counts the moves of a period and must be whole, and 0 stands for
// no periods. A zero base, a negative part or an empty part after + or / is refused.
const ClockCase ClockCases[] = {
    {"10+0.1", true, 10000, 100, 0},
    {"60", true, 60000, 0, 0},
    {"40/60", true, 60000, 0, 40},
    {"40/60+0.5", true, 60000, 500, 40},
    {"1:30+1", true, 90000, 1000, 0},
    {"0.5+0.005", true, 500, 5, 0},
    {"", false, 0, 0, 0},
    {"abc", false, 0, 0, 0},
    {"0", false, 0, 0, 0},
    {"-5", false, 0, 0, 0},
    {"10+", false, 0, 0, 0},
    {"40/", false, 0, 0, 0},
    {"1.5/60", false, 0, 0, 0},
    {"10+-1", false, 0, 0, 0},
};

TEST(Clock, ParseTimeControls) {
  for (const ClockCase& c : ClockCases) {
    TimeControl tc;
    EXPECT_EQ(parseClock(c.text, tc), c.ok) << c.text;
    // After a refusal the content of tc is not looked at.
    if (!c.ok) continue;
    EXPECT_TRUE(tc.clocked);
    EXPECT_DOUBLE_EQ(tc.baseMs, c.baseMs) << c.text;
    EXPECT_DOUBLE_EQ(tc.incMs, c.incMs) << c.text;
    EXPECT_EQ(tc.movesPerPeriod, c.moves) << c.text;
    // The tag written for the PGN must read back as the same time control. Comparing the two tags
    // keeps this check free of rounding in the milliseconds.
    TimeControl again;
    EXPECT_TRUE(parseClock(timeControlTag(tc), again)) << timeControlTag(tc);
    EXPECT_EQ(timeControlTag(again), timeControlTag(tc));
  }
}

TEST(Clock, IncrementAndPeriods) {
  TimeControl tc;
  // Two moves in each period of 1 s, plus 100 ms per move.
  ASSERT_TRUE(parseClock("2/1+0.1", tc));
  Clock clock = startClock(tc);
  EXPECT_EQ(goCommand(tc, clock, clock, true), "go wtime 1000 btime 1000 winc 100 binc 100 movestogo 2");
  // Arguments are the time used, 300 ms, and the margin, 50 ms. 1000 - 300 + 100 leaves 800. These
  // steps are assertions because each one builds on the clock the last one left.
  ASSERT_TRUE(chargeMove(tc, clock, 300, 50));
  EXPECT_DOUBLE_EQ(clock.remainingMs, 800);
  EXPECT_EQ(clock.movesLeft, 1);
  // The second move of the period brings the next period's second.
  ASSERT_TRUE(chargeMove(tc, clock, 300, 50));
  // 800 - 300 + 100 for the move, and 1000 more for the new period, make 1600.
  EXPECT_DOUBLE_EQ(clock.remainingMs, 1600);
  EXPECT_EQ(clock.movesLeft, 2);
  // The runner waits for the remaining time plus the margin, 1600 + 50. The 60000 is the wait for
  // searches that have no time limit and plays no part here.
  EXPECT_DOUBLE_EQ(searchTimeout(tc, clock, 50, 60000), 1650);
  // Inside the margin the clock stops at zero; beyond it the game is lost.
  ASSERT_TRUE(chargeMove(tc, clock, 1640, 50));
  // 1640 ms is 40 over the 1600 left, which the margin of 50 covers. The clock goes to 0 and then
  // gains the increment of 100.
  EXPECT_DOUBLE_EQ(clock.remainingMs, 100);
  // With 100 ms left, 150 would still pass, and 151 is the first value that loses.
  EXPECT_FALSE(chargeMove(tc, clock, 151, 50));
}

TEST(Clock, FixedLimits) {
  TimeControl tc;
  tc.moveTimeMs = 100;
  // A control with a fixed move time still needs a Clock to pass around, though its limit comes
  // from the control itself.
  Clock none = startClock(tc);
  EXPECT_EQ(goCommand(tc, none, none, false), "go movetime 100");
  EXPECT_DOUBLE_EQ(searchTimeout(tc, none, 50, 60000), 150);
  // The limit is inclusive: 100 ms and the margin of 50 allow exactly 150.
  EXPECT_TRUE(chargeMove(tc, none, 150, 50));
  EXPECT_FALSE(chargeMove(tc, none, 151, 50));
  TimeControl nodes;
  nodes.nodes = 5000;
  EXPECT_EQ(goCommand(nodes, none, none, true), "go nodes 5000");
  // A node limit says nothing about time, so the general hang timeout decides how long to wait.
  EXPECT_DOUBLE_EQ(searchTimeout(nodes, none, 50, 60000), 60000);
}

struct InfoCase {
  const char* line;
  bool hasScore;
  // Scores are from the engine's side, and mateIn keeps the sign: negative when the engine is the
  // one being mated.
  int scoreCp, mateIn, depth;
};

// A mate counts as MateCp less two for each move, so mate in 3 gives MateCp - 6 and a quicker mate
// scores higher; being mated in 2 gives -MateCp + 4. Words after info string are free text and
// must not be read as a score, and a bound still counts as one.
const InfoCase InfoCases[] = {
    {"info depth 12 seldepth 15 score cp -34 nodes 100 pv e2e4", true, -34, 0, 12},
    {"info depth 7 score cp 20 lowerbound nodes 5", true, 20, 0, 7},
    {"info depth 20 score mate 3 pv a1a8", true, MateCp - 6, 3, 20},
    {"info depth 20 score mate -2", true, -MateCp + 4, -2, 20},
    {"info string score cp 500", false, 0, 0, 0},
    {"info depth 3 currmove e2e4", false, 0, 0, 3},
    {"info score", false, 0, 0, 0},
};

TEST(Clock, InfoLines) {
  for (const InfoCase& c : InfoCases) {
    // A fresh record for each line, so the zeros in the table are the defaults a line leaves
    // untouched.
    SearchInfo info;
    parseInfoLine(c.line, info);
    EXPECT_EQ(info.hasScore, c.hasScore) << c.line;
    EXPECT_EQ(info.scoreCp, c.scoreCp) << c.line;
    EXPECT_EQ(info.mateIn, c.mateIn) << c.line;
    EXPECT_EQ(info.depth, c.depth) << c.line;
  }
}

TEST(Clock, OpeningOrder) {
  // Three openings for seven places: the order starts again from 0 once all are used.
  std::vector<int> sequential = openingOrder(3, 7, false, 0);
  EXPECT_EQ(sequential, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  std::vector<int> shuffled = openingOrder(50, 50, true, 7);
  // Fifty different values in fifty places: a shuffle must not repeat an opening while others are
  // still waiting.
  EXPECT_EQ(std::set<int>(shuffled.begin(), shuffled.end()).size(), 50u);
  EXPECT_NE(shuffled, openingOrder(50, 50, false, 0));
  // The seed alone fixes the shuffle, so a match can be repeated with the same openings.
  EXPECT_EQ(shuffled, openingOrder(50, 50, true, 7));
  EXPECT_NE(shuffled, openingOrder(50, 50, true, 8));
}

TEST(Clock, CommandLine) {
  MatchConfig c;
  std::string error;
  ASSERT_TRUE(parseArguments({"-engine",
                              "cmd=./velmoran",
                              "name=dev",
                              "option.Hash=64",
                              "-engine",
                              "cmd=stockfish",
                              "option.UCI_Elo=2000",
                              "-each",
                              "option.Threads=1",
                              "option.Hash=16",
                              "-tc",
                              "10+0.1",
                              "-games",
                              "200",
                              "-concurrency",
                              "6",
                              "-sequential",
                              "-seed",
                              "3",
                              "-resign",
                              "movecount=3",
                              "score=600",
                              "-draw",
                              "movenumber=40",
                              "movecount=8",
                              "score=10",
                              "-sprt",
                              "elo0=0",
                              "elo1=5",
                              "alpha=0.05",
                              "beta=0.1"},
                             c, error))
      << error;
  EXPECT_EQ(c.engines[0].command, "./velmoran");
  EXPECT_EQ(c.engines[0].name, "dev");
  using Options = std::vector<std::pair<std::string, std::string>>;
  // Options under -each come first and the engine's own last, although -each stands later on the
  // command line. Hash stays in the list twice, and an engine that is sent them in this order ends
  // with 64.
  EXPECT_EQ(c.engines[0].options, (Options{{"Threads", "1"}, {"Hash", "16"}, {"Hash", "64"}}));
  EXPECT_EQ(c.engines[1].options, (Options{{"Threads", "1"}, {"Hash", "16"}, {"UCI_Elo", "2000"}}));
  EXPECT_DOUBLE_EQ(c.game.tc.baseMs, 10000);
  EXPECT_EQ(c.games, 200);
  EXPECT_EQ(c.concurrency, 6);
  EXPECT_FALSE(c.randomOrder);
  EXPECT_EQ(c.seed, 3u);
  EXPECT_EQ(c.game.adjudication.resignMoveCount, 3);
  EXPECT_EQ(c.game.adjudication.drawMoveNumber, 40);
  EXPECT_TRUE(c.useSprt);
  EXPECT_DOUBLE_EQ(c.sprt.beta, 0.1);

  // Each row breaks one rule: a single engine, no search limit, an unreadable clock, an engine
  // without a command, no games, elo0 above elo1, an alpha of 1, two kinds of time limit at once,
  // and an unknown option.
  const std::vector<std::string> bad[] = {
      {"-engine", "cmd=a", "-tc", "10+0.1"},
      {"-engine", "cmd=a", "-engine", "cmd=b"},
      {"-engine", "cmd=a", "-engine", "cmd=b", "-tc", "x"},
      {"-engine", "name=a", "-engine", "cmd=b", "-tc", "10"},
      {"-engine", "cmd=a", "-engine", "cmd=b", "-tc", "10", "-games", "0"},
      {"-engine", "cmd=a", "-engine", "cmd=b", "-tc", "10", "-sprt", "elo0=5", "elo1=0"},
      {"-engine", "cmd=a", "-engine", "cmd=b", "-tc", "10", "-sprt", "alpha=1"},
      {"-engine", "cmd=a", "-engine", "cmd=b", "-tc", "10", "-movetime", "100"},
      {"-engine", "cmd=a", "-engine", "cmd=b", "-tc", "10", "-bogus"},
  };
  for (const auto& args : bad) {
    // A new config for each row, so no engine or limit carries over and hides what is missing.
    MatchConfig config;
    EXPECT_FALSE(parseArguments(args, config, error)) << args.back();
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
