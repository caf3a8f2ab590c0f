// evaluateBoard of the network flavour: the evaluation cache, then the network.
#include <algorithm>

#include "eval/evaluate.h"
#include "eval/nnue/accumulator.h"
#include "search/thread.h"

namespace {

// Clear of the tablebase and mate scores, and within the cache's 16 bits.
constexpr int MaxNetworkEval = TB_WIN_BOUND - 1;

}  // namespace

int evaluateBoard(Thread* thread, Board* board) {
  int eval;
  if (getCachedEvaluation(thread, board, &eval)) return eval;
  const int64_t output = networkOutput(currentAccumulator(thread, board), board);
  eval = int(std::clamp<int64_t>(output, -MaxNetworkEval, MaxNetworkEval));
  storeCachedEvaluation(thread, board, board->turn == WHITE ? eval : -eval);
  return eval;
}

// The network reads no pawn-king cache entry, so there is nothing to fetch ahead.
void prefetchCachedPawnKingEval(Thread*, const Board*) {}
