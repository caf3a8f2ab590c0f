// The command line of datagen.
#pragma once

#include <string>

#include "game.h"
#include "opening.h"

struct DatagenSettings {
  std::string outDir;
  int workers = 1;
  uint64_t seed = 1;
  double hours = 0;    // 0: no time limit
  uint64_t games = 0;  // over all workers; 0: no game limit
  int hashMB = 16;
  double progressSeconds = 30;
  std::string syzygyPath;  // empty: no tablebases
  bool records = false;    // 32-byte records (worker-NN.bin) instead of text lines
  GameSettings game;
  OpeningSettings opening;
};

// False with a message for an unknown option, a bad value, or neither a time nor a game limit.
bool parseDatagenArguments(int argc, char** argv, DatagenSettings* settings, std::string* error);
extern const char* const DatagenUsage;
