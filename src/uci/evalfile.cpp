// The EvalFile option, and the line that names the network bench, evalbook and print
// used. The classic flavour has no network to load.
#include <cstring>

#include "search/thread.h"
#include "search/tt.h"
#include "uci/uci.h"

#if VELMORAN_NNUE
#include "eval/evaluate.h"
#include "eval/nnue/network.h"

namespace {

constexpr size_t DescriptionSize = 512;

void printNetwork(const char* prefix) {
  char description[DescriptionSize];
  describeNetwork(activeNetwork(), description, sizeof description);
  std::printf("info string %s%s\n", prefix, description);
}

}  // namespace

bool uciEvalFile(const char* value) {
  char reason[DescriptionSize];
  const bool embedded = value[0] == '\0' || std::strcmp(value, "<empty>") == 0;
  if (!(embedded ? useEmbeddedNetwork(reason, sizeof reason) : useNetworkFile(value, reason, sizeof reason))) {
    std::printf("info string Error: EvalFile %s not loaded: %s\n", value, reason);
    printNetwork("network in use stays ");
    return false;
  }
  printNetwork(embedded ? "network compiled in: " : "network loaded: ");
  std::printf("info string set EvalFile to %s\n", value);
  return true;
}

void uciSetEvalFile(FrontEnd* engine, const char* value) {
  // Evaluations kept by the caches and the table came from the old network.
  if (uciEvalFile(value)) {
    resetThreadPool(engine->threads);
    clearTT();
  }
}

void uciPrintNetwork(const char* user) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%s uses network ", user);
  printNetwork(prefix);
}

void uciPrintEvaluation(FrontEnd* engine) {
  Thread* thread = engine->threads;
  thread->height = 0;
  std::printf("info string evaluation %d cp for the side to move\n", evaluateBoard(thread, &engine->board));
}

#else

bool uciEvalFile(const char* value) {
  std::printf("info string Error: NNUE is disabled for this binary\n");
  std::printf("info string set EvalFile to %s\n", value);
  return false;
}

void uciSetEvalFile(FrontEnd*, const char* value) { uciEvalFile(value); }
void uciPrintNetwork(const char*) {}
void uciPrintEvaluation(FrontEnd*) {}

#endif
