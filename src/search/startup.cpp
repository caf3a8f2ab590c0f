#include "search/startup.h"

#include "board/board.h"
#include "eval/network.h"
#include "eval/psqt.h"
#include "search/search.h"
#include "search/tt.h"

void initEngineTables() {
  static const bool done = [] {
    initAttacks();
    initMasks();
    initEval();
    initSearch();
    initZobrist();
    initTT(DEFAULT_HASH_MB);
    initPKNetwork();
    return true;
  }();
  (void)done;
}
