// Nanoseconds per evaluation over a fixed position set: the whole evaluation with both
// caches off, with only the pawn-king cache warm, and a hit in the evaluation cache.
// The set is every position of openings-8ply.epd and perft.epd from the test data.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "search/startup.h"
#include "search/thread.h"

namespace {

std::vector<Board> loadPositions() {
  std::vector<Board> boards;
  for (const char* name : {"openings-8ply.epd", "perft.epd"}) {
    std::ifstream file(std::string(VELMORAN_TEST_DATA) + "/" + name);
    for (std::string line; std::getline(file, line);) {
      Board board;
      if (boardFromFEN(&board, line.substr(0, line.find(';')).c_str(), 0)) boards.push_back(board);
    }
  }
  return boards;
}

struct Setup {
  std::vector<Board> boards;
  Thread* thread;
};

const Setup& setup() {
  static const Setup s = [] {
    initEngineTables();
    return Setup{loadPositions(), createThreadPool(1)};
  }();
  return s;
}

// Runs evaluate over the set, one position per iteration; prepare runs untimed first.
template <typename Prepare, typename Evaluate>
void runOverSet(benchmark::State& state, Prepare prepare, Evaluate evaluate) {
  const Setup& s = setup();
  if (s.boards.empty() || !s.thread) {
    state.SkipWithError("no positions or no thread");
    return;
  }
  std::vector<Board> boards = s.boards;
  for (Board& board : boards) {
    board.thread = s.thread;
    prepare(s.thread, &board);
  }
  size_t i = 0;
  for (auto _ : state) {
    Board* board = &boards[i];
    benchmark::DoNotOptimize(evaluate(s.thread, board));
    i = i + 1 == boards.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void clearPawnKingSlot(Thread* thread, const Board* board) {
  thread->pawnKingCache[board->pawnKingHash & 0xFFFF] = PawnKingEntry{};
}

void FullEvaluationCachesOff(benchmark::State& state) {
  runOverSet(state, clearPawnKingSlot, [](Thread* thread, Board* board) {
    clearPawnKingSlot(thread, board);
    return evaluateBoardUncached(thread, board);
  });
}

void EvaluationPawnKingCacheWarm(benchmark::State& state) {
  runOverSet(
      state, [](Thread* thread, Board* board) { evaluateBoardUncached(thread, board); },
      [](Thread* thread, Board* board) { return evaluateBoardUncached(thread, board); });
}

void EvaluationCacheHit(benchmark::State& state) {
  runOverSet(
      state, [](Thread* thread, Board* board) { evaluateBoard(thread, board); },
      [](Thread* thread, Board* board) { return evaluateBoard(thread, board); });
}

}  // namespace

BENCHMARK(FullEvaluationCachesOff);
BENCHMARK(EvaluationPawnKingCacheWarm);
BENCHMARK(EvaluationCacheHit);

BENCHMARK_MAIN();
