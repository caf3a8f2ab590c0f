#include "search/timeman.h"

#include <algorithm>
#include <chrono>

int MoveOverhead = 300;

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
    const double t = limits->time - MoveOverhead, inc = limits->inc;
    if (limits->movesToGo >= 0) {
      const double mtg = limits->movesToGo;
      info->softTimeMs = std::min(0.67 * t / (mtg + 5) + inc, t);
      info->softTimeCapMs = std::min(4 * t / (mtg + 7) + inc, t);
      info->hardTimeMs = std::min(10 * t / (mtg + 10) + inc, t);
    } else {
      const double g = t + 25 * inc;
      info->softTimeMs = std::min(0.9 * g / 50, t);
      info->softTimeCapMs = std::min(5 * g / 50, t);
      info->hardTimeMs = std::min(10 * g / 50, t);
    }
  }

  if (limits->useMoveTime) info->softTimeMs = info->softTimeCapMs = info->hardTimeMs = limits->moveTimeMs;
}

void updateTimeManagment(SearchProgress* info, const SearchLimits* limits, int depth) {
  if (!limits->manageTime || depth <= 3) return;

  const int value = info->values[depth], previous = info->values[depth - 1];

  // A falling score buys time, and so does a rising one, a little.
  if (previous > value + 10) info->softTimeMs *= 1.05;
  if (previous > value + 20) info->softTimeMs *= 1.05;
  if (previous > value + 40) info->softTimeMs *= 1.05;
  if (value > previous + 15) info->softTimeMs *= 1.025;
  if (value > previous + 30) info->softTimeMs *= 1.05;

  info->bestMoveStability = std::max(0, info->bestMoveStability - 1);
  if (info->bestMoves[depth] != info->bestMoves[depth - 1]) info->bestMoveStability = 9;
}

bool terminateTimeManagment(const SearchProgress* info, const SearchLimits* limits) {
  const double elapsed = elapsedTime(info);
  if (limits->manageTime) {
    const double soft = std::min(info->softTimeMs * (1 + 0.105 * info->bestMoveStability), info->softTimeCapMs);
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

  return nodes % 1024 == 1023 && (limits->manageTime || limits->useMoveTime) &&
         elapsedTime(thread->progress) >= thread->progress->hardTimeMs;
}
