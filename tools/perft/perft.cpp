// Times perft on one thread: perft DEPTH [FEN] [REPEATS]. With several repeats
// the median time is reported, as wall time and as the CPU time of the thread (the
// latter is steadier on a busy machine).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "board/movegen.h"
#include "search/startup.h"

namespace {

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 5;
  const char* fen = argc > 2 ? argv[2] : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const int repeats = std::max(1, argc > 3 ? std::atoi(argv[3]) : 1);

  initEngineTables();

  Board board;
  if (!boardFromFEN(&board, fen, 0)) {
    std::fprintf(stderr, "bad FEN: %s\n", fen);
    return 1;
  }

  std::vector<double> wall, cpu;
  uint64_t nodes = 0;
  for (int i = 0; i < repeats; i++) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadSeconds();
    nodes = perft(&board, depth);
    cpu.push_back(threadSeconds() - cpuStart);
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  const double median = wall[wall.size() / 2];
  std::printf("perft %d: %llu nodes, median %.3f s of %d, %.1f Mnps, cpu %.3f s\n", depth, (unsigned long long)nodes,
              median, repeats, nodes / median / 1e6, cpu[cpu.size() / 2]);
  return 0;
}
