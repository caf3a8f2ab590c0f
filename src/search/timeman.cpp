#include "search/timeman.h"

#include <algorithm>
#include <chrono>

int MoveOverhead = 300;

namespace {

// Each budget from the usable clock t: with moves to go, share * t / (moves to go +
// cushion) + increment; in sudden death, suddenDeathShare of t plus the increments to
// come, spread over SuddenDeathMoves moves. Never more than t.
struct BudgetShape {
  double share, cushion, suddenDeathShare;
};
constexpr BudgetShape SoftBudget = {0.67, 5, 0.9}, SoftCapBudget = {4, 7, 5}, HardBudget = {10, 10, 10};
constexpr double SuddenDeathIncrements = 25;
constexpr double SuddenDeathMoves = 50;

double budget(const BudgetShape& shape, double t, double inc, double movesToGo) {
  if (movesToGo >= 0) return std::min(shape.share * t / (movesToGo + shape.cushion) + inc, t);
  return std::min(shape.suddenDeathShare * (t + SuddenDeathIncrements * inc) / SuddenDeathMoves, t);
}

// From this depth on, a completed depth's score change moves the soft budget: each
// margin the score fell by, or rose by, multiplies it by that margin's growth.
constexpr int TimeUpdateMinDepth = 4;
struct ScoreStep {
  int margin;
  double growth;
};
constexpr ScoreStep ScoreFalls[] = {{10, 1.05}, {20, 1.05}, {40, 1.05}};
constexpr ScoreStep ScoreRises[] = {{15, 1.025}, {30, 1.05}};

// A new best move sets the stability to its top, and each depth without one takes a
// point off; every point lengthens the soft budget by StabilityExtension of itself.
constexpr int BestMoveStabilityTop = 9;
constexpr double StabilityExtension = 0.105;

// Outside a node limit the clock is read once every ClockCheckInterval nodes.
constexpr uint64_t ClockCheckInterval = 1024;

}  // namespace

double getRealTime() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double elapsedTime(const SearchProgress* info) { return getRealTime() - info->startTime; }

void initTimeManagment(SearchProgress* info, const SearchLimits* limits) {
  info->startTime = limits->start;
  info->bestMoveStability = 0;
  info->softTimeMs = info->softTimeCapMs = info->hardTimeMs = 0;

  if (limits->manageTime) {
    const double t = limits->time - MoveOverhead, inc = limits->inc, movesToGo = limits->movesToGo;
    info->softTimeMs = budget(SoftBudget, t, inc, movesToGo);
    info->softTimeCapMs = budget(SoftCapBudget, t, inc, movesToGo);
    info->hardTimeMs = budget(HardBudget, t, inc, movesToGo);
  }

  if (limits->useMoveTime) info->softTimeMs = info->softTimeCapMs = info->hardTimeMs = limits->moveTimeMs;
}

void updateTimeManagment(SearchProgress* info, const SearchLimits* limits, int depth) {
  if (!limits->manageTime || depth < TimeUpdateMinDepth) return;

  const int value = info->values[depth], previous = info->values[depth - 1];

  // A falling score buys time, and so does a rising one, a little.
  for (const ScoreStep& fall : ScoreFalls)
    if (previous > value + fall.margin) info->softTimeMs *= fall.growth;
  for (const ScoreStep& rise : ScoreRises)
    if (value > previous + rise.margin) info->softTimeMs *= rise.growth;

  info->bestMoveStability = std::max(0, info->bestMoveStability - 1);
  if (info->bestMoves[depth] != info->bestMoves[depth - 1]) info->bestMoveStability = BestMoveStabilityTop;
}

bool terminateTimeManagment(const SearchProgress* info, const SearchLimits* limits) {
  const double elapsed = elapsedTime(info);
  if (limits->manageTime) {
    const double soft = std::min(info->softTimeMs * (1 + StabilityExtension * info->bestMoveStability),
                                 info->softTimeCapMs);
    if (elapsed > soft || elapsed > info->hardTimeMs) return true;
  }
  return limits->useMoveTime && elapsed > limits->moveTimeMs;
}

bool terminateSearchEarly(Thread* thread) {
  // The first iteration always completes, unless stopped from outside.
  if (thread->depth <= 1) return false;

  const SearchLimits* limits = thread->limits;
  const uint64_t nodes = thread->nodes.load(std::memory_order_relaxed);
  if (limits->useNodeLimit) return nodes >= limits->maxNodes / thread->threadCount;

  return nodes % ClockCheckInterval == ClockCheckInterval - 1 && (limits->manageTime || limits->useMoveTime) &&
         elapsedTime(thread->progress) >= thread->progress->hardTimeMs;
}
