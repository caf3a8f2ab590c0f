// One line of input handed to the command loop, as standard input would bring it,
// followed by a short fixed dialogue that searches whatever position the line left
// behind and resets what it may have changed. Searches are kept tiny: the dialogue
// stops any search the line starts, and lines that would count or allocate for
// minutes (deep perft, huge Hash, many threads) are not run.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "uci/uci.h"
#include "uci/words.h"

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

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Lines whose work is bounded only by the numbers in them: perft and go perft
// deeper than 3, Hash above 64 MB, more than 4 threads. Commands are words with any
// blanks around them, option names in any case.
bool tooCostly(const std::string& line) {
  Words words{line};
  const std::string_view command = words.next();
  if (command == "perft" || (command == "go" && words.next() == "perft"))
    return std::strtoll(std::string(words.next()).c_str(), nullptr, 10) > 3;
  if (command != "setoption") return false;
  std::string name;
  for (std::string_view word = words.next(); !word.empty() && word != "value"; word = words.next())
    name += lowered(word) + " ";
  const long long value = std::strtoll(std::string(words.remainder()).c_str(), nullptr, 10);
  return (name == "name hash " && value > 64) || (name == "name threads " && value > 4);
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
  const bool setsOption = Words{line}.next() == "setoption";
  runDialogue(&engine, line + "\n" + Epilogue + (setsOption ? ResetOptions : "") + "position startpos\n");
  abortOnFailure();
  return 0;
}
