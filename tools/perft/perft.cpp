// Times perft on one thread: perft DEPTH [FEN] [REPEATS]. With several repeats
// the median time is reported.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board/movegen.h"
#include "eval/psqt.h"

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 5;
  const char* fen = argc > 2 ? argv[2] : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const int repeats = std::max(1, argc > 3 ? std::atoi(argv[3]) : 1);

  initAttacks();
  initMasks();
  initEval();
  initZobrist();

  Board board;
  if (!boardFromFEN(&board, fen, 0)) {
    std::fprintf(stderr, "bad FEN: %s\n", fen);
    return 1;
  }

  std::vector<double> seconds;
  uint64_t nodes = 0;
  for (int i = 0; i < repeats; i++) {
    const auto start = std::chrono::steady_clock::now();
    nodes = perft(&board, depth);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("perft %d: %llu nodes, median %.3f s of %d, %.1f Mnps\n", depth, (unsigned long long)nodes,
              median, repeats, nodes / median / 1e6);
  return 0;
}
