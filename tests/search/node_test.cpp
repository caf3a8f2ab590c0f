// What one node decides before its move loop: cuts by the table and the prunings
// that return at once.

#include "search_support.h"

namespace {

constexpr const char* Quiet = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
constexpr const char* InCheck = "rnbqkbnr/ppp2ppp/8/1B1pp3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 3";

// A thread set up on the position, the table empty, nothing that could abort.
Thread* prepared(Pool& pool, Board* board) {
  clearTT();
  Thread* thread = pool.prepare(board);
  ABORT_SIGNAL = 0;
  thread->depth = 2;
  return thread;
}

// One node searched as the caller asks; an abort would be a failure.
int runNode(Thread* thread, bool quiescence, int alpha, int beta, int depth) {
  PrincipalLine line;
  if (setjmp(thread->abortJump)) {
    ADD_FAILURE() << "search aborted";
    return NO_SCORE;
  }
  return quiescence ? qsearch(thread, &line, alpha, beta) : search(thread, &line, alpha, beta, depth);
}

struct TableCase {
  const char* fen;
  bool quiescence;
  int alpha, beta, depth;  // the node's window and depth (unused by qsearch)
  int storedDepth, bound;
  bool cuts;
};

// A stored score far from anything the position is worth shows whether the node
// returned the table's word or searched.
TEST(Node, TableEntriesCutAsTheirBoundAndDepthAllow) {
  constexpr int Marker = 777;
  const TableCase cases[] = {
      {Quiet, false, 100, 101, 3, 3, BOUND_EXACT, true},
      {Quiet, false, 100, 101, 3, 2, BOUND_EXACT, false},
      {Quiet, false, 100, 101, 3, 3, BOUND_LOWER, true},
      {Quiet, false, 776, 777, 3, 3, BOUND_LOWER, true},
      {Quiet, false, 900, 901, 3, 3, BOUND_LOWER, false},
      {Quiet, false, 900, 901, 3, 3, BOUND_UPPER, true},
      {Quiet, false, 100, 101, 3, 3, BOUND_UPPER, false},
      // A principal variation node takes the table's word only at depth 0 (in check).
      {Quiet, false, -1000, 1000, 3, 20, BOUND_EXACT, false},
      {InCheck, false, -1000, 1000, 0, 0, BOUND_EXACT, true},
      // Quiescence search trusts entries of any depth.
      {Quiet, true, -1000, 1000, 0, 0, BOUND_EXACT, true},
      {Quiet, true, 100, 101, 0, 0, BOUND_LOWER, true},
      {Quiet, true, 900, 901, 0, 0, BOUND_LOWER, false},
      {Quiet, true, 900, 901, 0, 0, BOUND_UPPER, true},
      {Quiet, true, 777, 778, 0, 0, BOUND_UPPER, true},
  };
  Pool pool(1);
  for (const TableCase& c : cases) {
    Board board = boardOf(c.fen);
    Thread* thread = prepared(pool, &board);
    storeTTEntry(board.hash, NONE_MOVE, Marker, NO_SCORE, c.storedDepth, c.bound);
    const int value = runNode(thread, c.quiescence, c.alpha, c.beta, c.depth);
    EXPECT_EQ(value == Marker, c.cuts) << c.fen << " window " << c.alpha << ".." << c.beta << " depth " << c.depth
                                       << " stored depth " << c.storedDepth << " bound " << c.bound << ": " << value;
  }
}

struct PruneCase {
  int depth;
  int alphaFromEval;  // the zero window sits this far from the static evaluation
  bool returnsBeta;   // else the static evaluation
};

// A queen up and far above beta: up to depth 8 the node returns its static
// evaluation, from depth 9 the null move returns beta itself. Far below alpha at
// depth 5 or less it returns the static evaluation too.
TEST(Node, ZeroWindowNodesFarFromTheWindowReturnAtOnce) {
  const PruneCase cases[] = {{1, -1001, false}, {8, -1001, false}, {9, -1001, true},
                             {12, -1001, true}, {1, 3000, false},  {5, 3000, false}};
  Pool pool(1);
  for (const PruneCase& c : cases) {
    Board board = boardOf("4k3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - - 0 1");
    Thread* thread = prepared(pool, &board);
    const int eval = evaluateBoard(thread, &board);
    const int alpha = eval + c.alphaFromEval, beta = alpha + 1;
    const int value = runNode(thread, false, alpha, beta, c.depth);
    EXPECT_EQ(value, c.returnsBeta ? beta : eval) << "depth " << c.depth << " window " << alpha << ".." << beta;
  }
}

}  // namespace
