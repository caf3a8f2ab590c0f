// A match of many games between two engines: openings, scheduling over parallel
// games, the running score, the PGN file and the sequential test.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game.h"
#include "stats.h"

struct MatchConfig {
  EngineConfig engines[2];  // engine 0 is the one the score is counted for
  GameConfig game;
  int games = 2;
  int concurrency = 1;
  std::string openingsFile = "tests/data/openings-8ply.epd";  // empty: the 960 start positions (Chess960 only)
  bool randomOrder = true;
  uint64_t seed = 0;
  std::string pgnFile;  // appended to; none when empty
  std::string event = "Velmoran match";
  bool useSprt = false;
  SprtConfig sprt;
  int ratingInterval = 10;  // games between Elo reports; the score line follows every game
};

// Why engine 0 or 1 lost games it did not lose over the board.
struct FaultCounts {
  int timeLosses = 0, illegalMoves = 0, crashes = 0, hangs = 0;
};

struct GameSummary {
  int round = 0;  // 1-based game number
  bool firstEngineWhite = true;
  Outcome outcome = Outcome::Aborted;
  Termination termination = Termination::Normal;
  std::string reason;
  int plies = 0;
};

struct MatchResult {
  MatchScore score;
  FaultCounts faults[2];
  std::vector<GameSummary> games;                          // finished games in the order they ended
  double lowestClockMs[2] = {Unclocked, Unclocked};        // by engine, over all its games
  int ponderSearches[2] = {0, 0}, ponderHits[2] = {0, 0};  // by engine
  SprtDecision sprt = SprtDecision::Continue;
  double seconds = 0;
  bool ok = true;  // false when the match could not start
  std::string error;
};

// One FEN per line of an EPD file: the first four fields, then the two move
// counters when present (else "0 1"). Lines the board cannot read are skipped.
// Chess960 openings come back with X-FEN castling, whatever form the file has.
std::vector<std::string> loadOpenings(const std::string& path, bool chess960 = false);

// The opening index of every game pair: the file order or a shuffle by seed.
std::vector<int> openingOrder(int openings, int pairs, bool random, uint64_t seed);

// Plays the match, printing progress to out. Setting stop ends it early: games
// in progress are abandoned and not counted.
MatchResult runMatch(const MatchConfig& config, std::ostream& out, const std::atomic<bool>& stop);

// The report lines printed during and after a match.
std::string scoreLine(const std::string& first, const std::string& second, const MatchScore& score);
std::string eloLines(const MatchScore& score, const MatchConfig& config);
