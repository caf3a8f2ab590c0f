// One line of input handed to the command loop, as standard input would bring it,
// followed by a short fixed dialogue that searches whatever position the line left
// behind and resets what it may have changed. Searches are kept tiny: the dialogue
// stops any search the line starts, and lines that would count or allocate for
// minutes (deep perft, huge Hash, many threads) are not run.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "uci/uci.h"

namespace {

constexpr const char* Epilogue =
    "stop\n"
    "isready\n"
    "print\n"
    "go nodes 64\n"
    "isready\n"
    "perft 1\n";

// Options come back to their start values only after a setoption line, since
// making a thread pool is most of the cost of a run.
constexpr const char* ResetOptions =
    "setoption name Hash value 16\n"
    "setoption name Threads value 1\n"
    "setoption name MultiPV value 1\n"
    "setoption name UCI_Chess960 value false\n"
    "setoption name AnalysisMode value false\n"
    "setoption name SyzygyPath value <empty>\n"
    "setoption name SyzygyProbeDepth value 0\n"
    "setoption name MoveOverhead value 300\n"
    "setoption name ContemptDrawPenalty value 0\n"
    "setoption name ContemptComplexity value 0\n";

long long valueAfter(const std::string& line, const char* key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? 0 : std::strtoll(line.c_str() + at + std::strlen(key), nullptr, 10);
}

// Lines whose work is bounded only by the numbers in them.
bool tooCostly(const std::string& line) {
  if (line.rfind("perft", 0) == 0 && line.size() > 6 && std::strtoll(line.c_str() + 6, nullptr, 10) > 3) return true;
  if (line.rfind("setoption", 0) != 0) return false;
  return valueAfter(line, "Hash value") > 64 || valueAfter(line, "Threads value") > 4;
}

void runDialogue(FrontEnd* engine, const std::string& text) {
  FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!input) std::abort();
  FILE* const saved = stdin;
  stdin = input;
  uciLoop(engine);
  stdin = saved;
  std::fclose(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FrontEnd engine;
  static const bool ready = (initFrontEnd(&engine), true);
  (void)ready;
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\n'));
  if (tooCostly(line)) return 0;
  const bool setsOption = line.rfind("setoption", 0) == 0;
  runDialogue(&engine, line + "\n" + Epilogue + (setsOption ? ResetOptions : "") + "position startpos\n");
  abortOnFailure();
  return 0;
}
