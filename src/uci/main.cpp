#include "uci/uci.h"

// Static storage: a search still running when the dialogue ends keeps using it.
static FrontEnd Engine;

int main(int argc, char** argv) {
  initFrontEnd(&Engine);
  if (argc > 1) handleCommandLine(argc, argv);
  return uciLoop(&Engine);
}
