// The network flavour's evaluation of positions, as docs/network.md defines it: for
// every FEN line of standard input, one line with the network's exact output for the
// side to move in centipawns (not clamped, no cache), or "?" for a line that is not
// a FEN.
//   nnueeval [NETWORK] < positions.fen
// Without NETWORK the compiled-in network evaluates.
#include <cstdio>
#include <iostream>
#include <string>

#include "eval/nnue/accumulator.h"
#include "search/startup.h"
#include "search/thread.h"

int main(int argc, char** argv) {
  initEngineTables();
  char reason[512];
  if (argc > 1 && !useNetworkFile(argv[1], reason, sizeof reason)) {
    std::fprintf(stderr, "nnueeval: %s\n", reason);
    return 1;
  }
  char description[512];
  describeNetwork(activeNetwork(), description, sizeof description);
  std::fprintf(stderr, "nnueeval: network %s\n", description);

  Thread* thread = createThreadPool(1);
  if (!thread) return 1;
  for (std::string line; std::getline(std::cin, line);) {
    Board* board = &thread->board;
    if (!boardFromFEN(board, line.c_str(), 0)) {
      std::printf("?\n");
      continue;
    }
    board->thread = thread;
    thread->height = 0;
    std::printf("%lld\n", (long long)networkOutput(currentAccumulator(thread, board), board));
  }
  deleteThreadPool(thread);
  return 0;
}
