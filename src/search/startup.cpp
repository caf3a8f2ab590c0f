/*
 * Builds the engine's global tables by calling their modules' init functions in sequence from a
 * single guarded function.
 */
#include "search/startup.h"

#include "board/board.h"
#include "eval/network.h"
#if VELMORAN_NNUE
#include "eval/nnue/network.h"
#endif
#include "eval/psqt.h"
#include "search/search.h"
#include "search/tt.h"

void initEngineTables() {
  // Concurrent first callers block on this static's initialization, so none returns before the
  // tables are built.
  static const bool done = [] {
    initAttacks();
    initMasks();
    initEval();
    initSearch();
    initZobrist();
    initTT(DEFAULT_HASH_MB);
    initPKNetwork();
#if VELMORAN_NNUE
    initNetwork();
#endif
    return true;
  }();
  (void)done;
}
