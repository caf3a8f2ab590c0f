// Time controls and the clock that the runner keeps for each engine.
#pragma once

#include <cstdint>
#include <string>

struct TimeControl {
  // Clock: base time per period, increment per move, moves per period (0: the
  // whole game is one period).
  bool clocked = false;
  double baseMs = 0;
  double incMs = 0;
  int movesPerPeriod = 0;
  // Limits sent with every go; 0 when not used.
  double moveTimeMs = 0;
  uint64_t nodes = 0;
  int depth = 0;
};

// Reads "40/60", "40/60+0.5", "10+0.1", "60" (seconds; "m:s" also accepted for
// the base, as in "1:30+1"). False on malformed text.
bool parseClock(const std::string& text, TimeControl& tc);

// The PGN TimeControl tag value.
std::string timeControlTag(const TimeControl& tc);

struct Clock {
  double remainingMs = 0;
  int movesLeft = 0;  // moves left in the period; 0 when there are no periods
};

Clock startClock(const TimeControl& tc);

// Charges one move that took elapsedMs. Returns false when it overstepped the
// clock (or the fixed move time) by more than marginMs; otherwise adds the
// increment and, at the end of a period, the next period's time.
bool chargeMove(const TimeControl& tc, Clock& clock, double elapsedMs, double marginMs);

// How long the runner waits for a bestmove before judging the engine: its clock
// or move time plus the margin, or hangMs when no time limit applies.
double searchTimeout(const TimeControl& tc, const Clock& clock, double marginMs, double hangMs);

// The go command for the side to move given both clocks.
std::string goCommand(const TimeControl& tc, const Clock& white, const Clock& black, bool whiteToMove);
