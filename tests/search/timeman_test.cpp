/*
 * Checks the clock arithmetic of a search from start to stop. initTimeManagment turns the limits
 * into a soft target, a cap and a hard limit; updateTimeManagment stretches the soft target after
 * a depth when the score moved, and tracks how settled the best move is; terminateTimeManagment
 * decides between depths whether to stop. terminateSearchEarly does the same inside a depth, from
 * node counts and the hard limit. Budgets and progress sit in SearchProgress, while the limits are
 * passed beside it.
 */
#include "search_support.h"

namespace {

TEST(TimeManagement, BudgetsFromTheClock) {
  // Usable time is the clock less the 300 ms overhead. In the first row 500 is left, and without a
  // moves-to-go count the budgets are 1.8%, 10% and 20% of it: 9, 50 and 100. An increment of 100
  // counts 25 times there, so 3000 gives 54, 300 and 600, the last clipped to the usable 500. With
  // 20 moves to go the soft budget is 0.67 * 500 / 25 + 100 = 113.4. A fixed move time fills all
  // three budgets with no overhead taken off.
  const struct {
    double time, inc, movesToGo, moveTime;
    int manageTime;
    double soft, cap, hard;
  } cases[] = {
      {800, 0, -1, 0, 1, 9, 50, 100},
      {800, 100, -1, 0, 1, 54, 300, 500},
      {800, 100, 20, 0, 1, 113.4, 174.0740740740741, 266.6666666666667},
      {60300, 0, -1, 0, 1, 1080, 6000, 12000},
      {200, 0, -1, 0, 1, -100, -100, -100},  // below the overhead: every budget negative
      {10300, 0, 0, 0, 1, 1340, 5714.285714285715, 10000},
      {0, 0, -1, 2000, 0, 2000, 2000, 2000},
      {0, 0, -1, 0, 0, 0, 0, 0},
  };
  // The expected numbers are worked out for this overhead, so another default makes the whole
  // table meaningless.
  ASSERT_EQ(MoveOverhead, 300);
  for (const auto& c : cases) {
    SearchLimits limits{};
    limits.start = 123;
    limits.time = c.time;
    limits.inc = c.inc;
    limits.movesToGo = c.movesToGo;
    limits.moveTimeMs = c.moveTime;
    limits.useMoveTime = c.moveTime != 0;
    limits.manageTime = c.manageTime;
    SearchProgress info{};
    // A leftover from an earlier search that the set-up must zero.
    info.bestMoveStability = 5;
    initTimeManagment(&info, &limits);
    EXPECT_EQ(info.startTime, 123);
    EXPECT_EQ(info.bestMoveStability, 0);
    EXPECT_NEAR(info.softTimeMs, c.soft, 1e-9) << c.time << " " << c.inc << " " << c.movesToGo;
    EXPECT_NEAR(info.softTimeCapMs, c.cap, 1e-9) << c.time << " " << c.inc << " " << c.movesToGo;
    EXPECT_NEAR(info.hardTimeMs, c.hard, 1e-9) << c.time << " " << c.inc << " " << c.movesToGo;
  }
}

struct Budget {
  double soft, cap, hard;
};

// The overhead is not added here: callers pass a clock that already includes it. A movesToGo of -1
// means there is no such count, which is different from 0.
Budget budgetFor(double time, double inc, double movesToGo) {
  SearchLimits limits{};
  limits.time = time;
  limits.inc = inc;
  limits.movesToGo = movesToGo;
  limits.manageTime = 1;
  SearchProgress info{};
  initTimeManagment(&info, &limits);
  return {info.softTimeMs, info.softTimeCapMs, info.hardTimeMs};
}

// Over a grid of clocks: the budgets are ordered, never exceed the usable time, grow
// with the clock and the increment, shrink with more moves to go, and with one move
// to the time control the hard limit is all of the usable time.
TEST(TimeManagement, BudgetsKeepTheirOrderAndBounds) {
  for (double usable : {50.0, 1000.0, 30000.0, 600000.0}) {
    const double time = usable + MoveOverhead;
    for (double inc : {0.0, 10.0, 1000.0}) {
      for (double movesToGo : {-1.0, 0.0, 1.0, 10.0, 40.0}) {
        const Budget b = budgetFor(time, inc, movesToGo);
        const std::string where = std::to_string(usable) + " " + std::to_string(inc) + " " + std::to_string(movesToGo);
        EXPECT_GT(b.soft, 0) << where;
        EXPECT_LE(b.soft, b.cap) << where;
        EXPECT_LE(b.cap, b.hard) << where;
        EXPECT_LE(b.hard, usable) << where;

        // Doubles the usable part only, so the overhead stays the same in both clocks.
        const Budget longer = budgetFor(2 * usable + MoveOverhead, inc, movesToGo);
        EXPECT_GE(longer.soft, b.soft) << where;
        EXPECT_GE(longer.hard, b.hard) << where;
        // Equality is allowed because a budget already clipped to the usable time cannot grow with
        // the increment.
        const Budget moreInc = budgetFor(time, inc + 100, movesToGo);
        EXPECT_GE(moreInc.soft, b.soft) << where;
        EXPECT_GE(moreInc.hard, b.hard) << where;
        // Left out for -1, because -1 + 5 = 4 would switch to the moves-to-go rule and compare two
        // different formulas. Here fewer has more moves to go and so smaller budgets.
        if (movesToGo >= 0) {
          const Budget fewer = budgetFor(time, inc, movesToGo + 5);
          EXPECT_LE(fewer.soft, b.soft) << where;
          EXPECT_LE(fewer.cap, b.cap) << where;
          EXPECT_LE(fewer.hard, b.hard) << where;
        }
      }
    }
    EXPECT_DOUBLE_EQ(budgetFor(time, 0, 0).hard, usable);
  }
}

// Without an increment the budgets are fractions of the usable time: twice the
// clock gives exactly twice each budget.
TEST(TimeManagement, BudgetsScaleWithTheClock) {
  // The clock is built as usable time plus overhead, since doubling the raw clock would more than
  // double what is usable. Without a moves-to-go count the soft budget goes from 180 to 360.
  for (double movesToGo : {-1.0, 0.0, 20.0}) {
    const Budget one = budgetFor(10000 + MoveOverhead, 0, movesToGo);
    const Budget two = budgetFor(20000 + MoveOverhead, 0, movesToGo);
    EXPECT_DOUBLE_EQ(two.soft, 2 * one.soft) << movesToGo;
    EXPECT_DOUBLE_EQ(two.cap, 2 * one.cap) << movesToGo;
    EXPECT_DOUBLE_EQ(two.hard, 2 * one.hard) << movesToGo;
  }
}

TEST(TimeManagement, UpdateAfterEachDepth) {
  // A falling score buys more time than a rising one. Drops of 11, 21 and 41 bring one, two and
  // three factors of 1.05, while a drop of exactly 10 brings none. A rise of 15 is ignored, 16
  // gives 1.025 and 31 adds a factor of 1.05.
  const struct {
    int previous, value;
    double factor;
  } cases[] = {
      {0, 0, 1},  {11, 0, 1.05},  {21, 0, 1.05 * 1.05},  {41, 0, 1.05 * 1.05 * 1.05}, {10, 0, 1},
      {0, 15, 1}, {0, 16, 1.025}, {0, 31, 1.025 * 1.05}, {-500, 500, 1.025 * 1.05},
  };
  for (const auto& c : cases) {
    SearchLimits limits{};
    limits.manageTime = 1;
    SearchProgress info{};
    info.softTimeMs = 1000;
    info.values[4] = c.previous;
    info.values[5] = c.value;
    // The same best move at both depths takes one step off the count, 3 to 2; a changed move sets
    // it to 9, as tested below.
    info.bestMoves[4] = info.bestMoves[5] = 77;
    info.bestMoveStability = 3;
    updateTimeManagment(&info, &limits, 5);
    EXPECT_NEAR(info.softTimeMs, 1000 * c.factor, 1e-9) << c.previous << " -> " << c.value;
    EXPECT_EQ(info.bestMoveStability, 2);
  }

  SearchLimits limits{};
  limits.manageTime = 1;
  SearchProgress info{};
  info.softTimeMs = 100;
  info.bestMoves[9] = 1;
  info.bestMoves[10] = 2;
  updateTimeManagment(&info, &limits, 10);
  EXPECT_EQ(info.bestMoveStability, 9);

  // Not before depth 4, and not without a clock.
  info.values[3] = 500;
  updateTimeManagment(&info, &limits, 3);
  EXPECT_EQ(info.softTimeMs, 100);
  EXPECT_EQ(info.bestMoveStability, 9);
  limits.manageTime = 0;
  info.values[10] = -500;
  updateTimeManagment(&info, &limits, 10);
  EXPECT_EQ(info.bestMoveStability, 9);
}

TEST(TimeManagement, StopAfterADepthWhenPastTheBudget) {
  SearchLimits limits{};
  limits.manageTime = 1;
  SearchProgress info{};
  info.startTime = getRealTime() - 10000;  // ten seconds ago; margins are wide
  info.softTimeCapMs = 1e9;
  info.hardTimeMs = 1e9;
  // About 10000 ms have passed, and the soft target is stretched by the stability count. At 0 a
  // target of 7000 is over, at 5 it is not. At 9 the stretch lies between 10/6 and 2, so 5000
  // stops and 6000 goes on.
  const struct {
    double soft;
    int stability;
    bool stops;
  } cases[] = {{20000, 0, false}, {7000, 0, true}, {7000, 5, false}, {5000, 9, true}, {6000, 9, false}};
  for (const auto& c : cases) {
    info.softTimeMs = c.soft;
    info.bestMoveStability = c.stability;
    EXPECT_EQ(terminateTimeManagment(&info, &limits), c.stops) << c.soft << " " << c.stability;
  }
  // The cap and the hard limit bound the grown soft target.
  info.softTimeMs = 20000;
  info.softTimeCapMs = 9000;
  EXPECT_TRUE(terminateTimeManagment(&info, &limits));
  // Lifted again so that the hard limit alone causes the next stop.
  info.softTimeCapMs = 1e9;
  info.hardTimeMs = 9000;
  EXPECT_TRUE(terminateTimeManagment(&info, &limits));

  SearchLimits moveTime{};
  moveTime.useMoveTime = 1;
  moveTime.moveTimeMs = 50000;
  // The hard limit of 9000 is still in info and already past, so this shows that clock budgets are
  // ignored without manageTime.
  EXPECT_FALSE(terminateTimeManagment(&info, &moveTime));
  moveTime.moveTimeMs = 9000;
  EXPECT_TRUE(terminateTimeManagment(&info, &moveTime));
  SearchLimits none{};
  EXPECT_FALSE(terminateTimeManagment(&info, &none));
}

TEST(TimeManagement, NodeBudgetIsSharedEquallyFromDepthTwo) {
  Pool pool(4);
  Board board = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  pool.limits.useNodeLimit = 1;
  pool.limits.maxNodes = 800;
  Thread* thread = &pool.prepare(&board)[2];
  // Each of the four threads gets 800 / 4 = 200 nodes and compares its own count, so 199 goes on
  // and 200 stops. Depth 1 is exempt however many nodes it takes.
  const struct {
    int depth;
    uint64_t nodes;
    bool stops;
  } cases[] = {{1, 100000, false}, {2, 199, false}, {2, 200, true}, {7, 5000, true}};
  for (const auto& c : cases) {
    thread->depth = c.depth;
    thread->nodes = c.nodes;
    EXPECT_EQ(terminateSearchEarly(thread), c.stops) << c.depth << " " << c.nodes;
  }
}

TEST(TimeManagement, HardLimitIsCheckedEvery1024Nodes) {
  Pool pool(1);
  Board board = boardOf("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  pool.limits.manageTime = 1;
  Thread* thread = pool.prepare(&board);
  // Written after prepare so that set-up cannot overwrite it. With the limit already past, only
  // the node count decides the results below.
  thread->progress->hardTimeMs = -1;  // already past
  thread->depth = 2;
  // The clock is read when the low ten bits of the count are all set: 1023 and 2047 qualify, 1022,
  // 1024 and 5000 do not.
  const struct {
    uint64_t nodes;
    bool stops;
  } cases[] = {{1022, false}, {1023, true}, {1024, false}, {2047, true}, {5000, false}};
  for (const auto& c : cases) {
    thread->nodes = c.nodes;
    EXPECT_EQ(terminateSearchEarly(thread), c.stops) << c.nodes;
  }
  thread->depth = 1;
  thread->nodes = 1023;
  EXPECT_FALSE(terminateSearchEarly(thread));
  // Back to depth 2 with 1023 nodes, a state that would stop, so only the cleared manageTime
  // explains the result. The thread sees that change because its limits point into the pool.
  thread->depth = 2;
  pool.limits.manageTime = 0;
  EXPECT_FALSE(terminateSearchEarly(thread));
}

}  // namespace
