// The engine's options: their uci lines and the setoption handlers.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "search/thread.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"
#include "uci/uci.h"
#include "uci/words.h"

namespace {

enum OptionKind { SPIN, TEXT, CHECK };

// A spin handler gets the value already clamped to the advertised range, a text
// handler the rest of the line, a check handler 0 or 1.
using Handler = void (*)(FrontEnd* engine, const char* text, int value);

struct UciOption {
  const char* name;
  OptionKind kind;
  int defaultValue, min, max;
  Handler apply;  // null: accepted and ignored
};

void setHash(FrontEnd*, const char*, int megabytes) {
  if (!initTT(megabytes))
    std::printf("info string could not allocate %dMB for Hash, kept %dMB\n", megabytes, hashSizeMBTT());
  std::printf("info string set Hash to %dMB\n", hashSizeMBTT());
}

void setThreads(FrontEnd* engine, const char*, int count) {
  // The new pool is made first, so that a failure leaves the old one searching.
  if (Thread* threads = createThreadPool(count)) {
    deleteThreadPool(engine->threads);
    engine->threads = threads;
  } else std::printf("info string could not allocate %d threads, kept %d\n", count, engine->threads->threadCount);
  std::printf("info string set Threads to %d\n", engine->threads->threadCount);
}

void setEvalFile(FrontEnd* engine, const char* text, int) { uciSetEvalFile(engine, text); }

void setMultiPV(FrontEnd* engine, const char*, int value) {
  engine->multiPV = value;
  std::printf("info string set MultiPV to %d\n", value);
}

void setContemptDrawPenalty(FrontEnd*, const char*, int value) {
  ContemptDrawPenalty = value;
  std::printf("info string set ContemptDrawPenalty to %d\n", value);
}

void setContemptComplexity(FrontEnd*, const char*, int value) {
  ContemptComplexity = value;
  std::printf("info string set ContemptComplexity to %d\n", value);
}

void setMoveOverhead(FrontEnd*, const char*, int value) {
  MoveOverhead = value;
  std::printf("info string set MoveOverhead to %d\n", value);
}

// The tablebase code prints its summary and the set line itself.
void setSyzygyPath(FrontEnd*, const char* text, int) { tb_init(text); }

void setSyzygyProbeDepth(FrontEnd*, const char*, int value) {
  TB_PROBE_DEPTH = value;
  std::printf("info string set SyzygyProbeDepth to %u\n", unsigned(value));
}

void setAnalysisMode(FrontEnd*, const char*, int on) {
  ANALYSISMODE = on;
  std::printf("info string set AnalysisMode to %s\n", on ? "true" : "false");
}

void setChess960(FrontEnd* engine, const char*, int on) {
  engine->chess960 = on;
  std::printf("info string set UCI_Chess960 to %s\n", on ? "true" : "false");
}

// In the order of the uci reply.
constexpr UciOption Options[] = {
    {"Hash", SPIN, DEFAULT_HASH_MB, MIN_HASH_MB, MAX_HASH_MB, setHash},
    {"Threads", SPIN, 1, 1, MAX_THREADS, setThreads},
    {"EvalFile", TEXT, 0, 0, 0, setEvalFile},
    {"MultiPV", SPIN, 1, 1, MAX_MOVES, setMultiPV},
    {"ContemptDrawPenalty", SPIN, 0, -300, 300, setContemptDrawPenalty},
    {"ContemptComplexity", SPIN, 0, -100, 100, setContemptComplexity},
    {"MoveOverhead", SPIN, 300, 0, 10000, setMoveOverhead},
    {"SyzygyPath", TEXT, 0, 0, 0, setSyzygyPath},
    {"SyzygyProbeDepth", SPIN, 0, 0, MAX_PLY - 1, setSyzygyProbeDepth},
    {"Ponder", CHECK, 0, 0, 0, nullptr},
    {"AnalysisMode", CHECK, 0, 0, 0, setAnalysisMode},
    {"UCI_Chess960", CHECK, 0, 0, 0, setChess960},
};

// A whole signed decimal number; one too large for any range still clamps to its end.
std::optional<int> clampedInteger(std::string_view text, int min, int max) {
  if (text.size() > 1 && text[0] == '+' && std::isdigit(static_cast<unsigned char>(text[1]))) text.remove_prefix(1);
  long long value = 0;
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ptr != text.data() + text.size()) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) value = text[0] == '-' ? LLONG_MIN : LLONG_MAX;
  return int(std::clamp<long long>(value, min, max));
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

const UciOption* findOption(std::string_view name) {
  for (const UciOption& option : Options)
    if (sameNameIgnoringCase(name, option.name)) return &option;
  return nullptr;
}

void applyOption(const UciOption& option, FrontEnd* engine, std::string_view value) {
  const std::string text(value);
  if (option.kind == TEXT) return option.apply(engine, text.c_str(), 0);
  if (option.kind == SPIN) {
    if (const std::optional<int> number = clampedInteger(value, option.min, option.max))
      return option.apply(engine, text.c_str(), *number);
    std::printf("info string %s unchanged: \"%s\" is not a number\n", option.name, text.c_str());
    return;
  }
  if (value == "true" || value == "false") return option.apply(engine, text.c_str(), value == "true");
  std::printf("info string %s unchanged: \"%s\" is neither true nor false\n", option.name, text.c_str());
}

}  // namespace

void printOptions() {
  for (const UciOption& option : Options) {
    if (option.kind == SPIN)
      std::printf("option name %s type spin default %d min %d max %d\n", option.name, option.defaultValue, option.min,
                  option.max);
    else if (option.kind == TEXT) std::printf("option name %s type string default <empty>\n", option.name);
    else std::printf("option name %s type check default false\n", option.name);
  }
}

// setoption name <name> value <value>: the name's words are matched without regard
// to case, the value keeps its text but for the blanks around it.
void uciSetOption(std::string_view line, FrontEnd* engine) {
  Words words{line};
  words.next();  // the word setoption
  if (words.next() != "name") return;
  std::string name;
  for (std::string_view word = words.next(); !word.empty() && word != "value"; word = words.next()) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  const UciOption* option = findOption(name);
  if (option && option->apply) applyOption(*option, engine, words.remainder());
}
