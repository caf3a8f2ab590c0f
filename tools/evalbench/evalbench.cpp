// Nanoseconds per evaluation over a fixed position set: the whole evaluation with both
// caches off, with only the pawn-king cache warm, and a hit in the evaluation cache;
// in the network flavour instead the network from scratch (both accumulators and the
// output), after one move from the parent's accumulators, and the cache hit.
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
#if VELMORAN_NNUE
#include "board/movegen.h"
#include "eval/nnue/paths.h"
#endif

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

#if VELMORAN_NNUE

void NetworkFromScratch(benchmark::State& state) {
  runOverSet(
      state, [](Thread*, Board*) {},
      [](Thread* thread, Board* board) {
        Accumulator* accumulator = &thread->accumulators[0];
        refreshAccumulatorWith<BuildPath>(activeNetwork(), board, accumulator);
        return networkOutputWith<BuildPath>(activeNetwork(), accumulator, board);
      });
}

// Each position's first legal move, made beforehand; the timed part updates the
// child's accumulators from the parent's and computes the output.
void NetworkAfterOneMove(benchmark::State& state) {
  const Setup& s = setup();
  std::vector<Board> children;
  std::vector<ChangedPieces> changes;
  for (Board board : s.boards) {
    Move moves[MAX_MOVES];
    if (genAllLegalMoves(&board, moves) == 0) continue;
    ChangedPieces changed;
    recordChangedPieces(&board, moves[0], &changed);
    Undo undo;
    applyMove(&board, moves[0], &undo);
    children.push_back(board);
    changes.push_back(changed);
  }
  Accumulator* parent = &s.thread->accumulators[0];
  Accumulator* child = &s.thread->accumulators[1];
  refreshAccumulatorWith<BuildPath>(activeNetwork(), &s.boards[0], parent);
  size_t i = 0;
  for (auto _ : state) {
    child->changed = changes[i];
    updateAccumulatorWith<BuildPath>(activeNetwork(), parent, child);
    benchmark::DoNotOptimize(networkOutputWith<BuildPath>(activeNetwork(), child, &children[i]));
    i = i + 1 == children.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

#else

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

#endif

void EvaluationCacheHit(benchmark::State& state) {
  runOverSet(
      state, [](Thread* thread, Board* board) { evaluateBoard(thread, board); },
      [](Thread* thread, Board* board) { return evaluateBoard(thread, board); });
}

}  // namespace

#if VELMORAN_NNUE
BENCHMARK(NetworkFromScratch);
BENCHMARK(NetworkAfterOneMove);
#else
BENCHMARK(FullEvaluationCachesOff);
BENCHMARK(EvaluationPawnKingCacheWarm);
#endif
BENCHMARK(EvaluationCacheHit);

BENCHMARK_MAIN();
