/*
 * Reads time control text into a TimeControl and keeps a clock through a game. startClock gives
 * the first state; for each move goCommand writes the limits from both clocks, searchTimeout
 * bounds the wait, and chargeMove then updates the mover's clock. Text is in seconds, while the
 * structs hold milliseconds.
 */
#include "timecontrol.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// A non-negative decimal number filling the whole text.
bool parseNumber(const std::string& text, double& value) {
  // Empty text needs its own test: strtod would stop at the terminator at once and the text would
  // pass as 0.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // Stopping before the terminator means trailing characters, as in "10x". strtod also reads "inf"
  // and "nan", which isfinite turns away.
  return *end == '\0' && std::isfinite(value);
}

bool parseSeconds(const std::string& text, double& seconds) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return parseNumber(text, seconds);
  double minutes = 0, rest = 0;
  if (!parseNumber(text.substr(0, colon), minutes) || !parseNumber(text.substr(colon + 1), rest)) return false;
  // "1:30" gives 1 * 60 + 30 = 90.
  seconds = minutes * 60 + rest;
  return true;
}

// Default stream formatting drops trailing zeros: 60.0 becomes "60" and 0.5 stays "0.5".
std::string trimmed(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

bool parseClock(const std::string& text, TimeControl& tc) {
  std::string rest = text;
  int moves = 0;
  if (size_t slash = rest.find('/'); slash != std::string::npos) {
    double m = 0;
    if (!parseNumber(rest.substr(0, slash), m) || m < 1 || m != std::floor(m)) return false;
    moves = int(m);
    rest = rest.substr(slash + 1);
  }
  double base = 0, inc = 0;
  size_t plus = rest.find('+');
  // Without a plus sign, npos makes substr take all of rest. "40/60+0.5" arrives here as "60+0.5"
  // with moves 40, and ends as baseMs 60000 and incMs 500.
  if (!parseSeconds(rest.substr(0, plus), base)) return false;
  if (plus != std::string::npos && !parseNumber(rest.substr(plus + 1), inc)) return false;
  if (base <= 0) return false;
  // tc is written only from here on, so malformed text leaves it unchanged.
  tc.clocked = true;
  tc.baseMs = base * 1000;
  tc.incMs = inc * 1000;
  tc.movesPerPeriod = moves;
  return true;
}

std::string timeControlTag(const TimeControl& tc) {
  if (tc.clocked) {
    std::ostringstream tag;
    if (tc.movesPerPeriod) tag << tc.movesPerPeriod << '/';
    tag << trimmed(tc.baseMs / 1000);
    if (tc.incMs > 0) tag << '+' << trimmed(tc.incMs / 1000);
    return tag.str();
  }
  if (tc.moveTimeMs > 0) return trimmed(tc.moveTimeMs / 1000) + "/move";
  return "-";
}

Clock startClock(const TimeControl& tc) {
  return Clock{tc.clocked ? tc.baseMs : 0, tc.clocked ? tc.movesPerPeriod : 0};
}

bool chargeMove(const TimeControl& tc, Clock& clock, double elapsedMs, double marginMs) {
  if (tc.moveTimeMs > 0 && elapsedMs > tc.moveTimeMs + marginMs) return false;
  if (!tc.clocked) return true;
  clock.remainingMs -= elapsedMs;
  // Judged before the increment is added, so the increment can't rescue a late move. With 50 ms
  // left, 70 ms used and a margin of 30, the clock is at -20 and play goes on from 0.
  if (clock.remainingMs < -marginMs) return false;
  // An engine inside the margin goes on with an empty clock, not a negative one.
  if (clock.remainingMs < 0) clock.remainingMs = 0;
  clock.remainingMs += tc.incMs;
  // Unused time carries over, because the new period's base is added to what remains.
  if (tc.movesPerPeriod && --clock.movesLeft == 0) {
    clock.remainingMs += tc.baseMs;
    clock.movesLeft = tc.movesPerPeriod;
  }
  return true;
}

double searchTimeout(const TimeControl& tc, const Clock& clock, double marginMs, double hangMs) {
  double limit = hangMs;
  // The tightest limit wins: 2000 ms left with a margin of 50 waits 2050 ms, even if hangMs is
  // 60000.
  if (tc.clocked) limit = std::min(limit, clock.remainingMs + marginMs);
  if (tc.moveTimeMs > 0) limit = std::min(limit, tc.moveTimeMs + marginMs);
  return limit;
}

std::string goCommand(const TimeControl& tc, const Clock& white, const Clock& black, bool whiteToMove) {
  std::ostringstream go;
  go << "go";
  if (tc.clocked) {
    // UCI takes whole milliseconds, so the fractional clocks are rounded here.
    go << " wtime " << std::llround(white.remainingMs) << " btime " << std::llround(black.remainingMs);
    if (tc.incMs > 0) go << " winc " << std::llround(tc.incMs) << " binc " << std::llround(tc.incMs);
    if (tc.movesPerPeriod) go << " movestogo " << (whiteToMove ? white : black).movesLeft;
  }
  if (tc.moveTimeMs > 0) go << " movetime " << std::llround(tc.moveTimeMs);
  if (tc.nodes) go << " nodes " << tc.nodes;
  if (tc.depth) go << " depth " << tc.depth;
  return go.str();
}
