// Labelled positions reduced to what the open evaluation values and the pawn-king
// network act on: everything else is folded into a fixed packed base per position.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "eval/network.h"
#include "search/startup.h"

// Dense slots of the tunable tables, each a (mg, eg) pair.
constexpr int PSQT_SLOTS = 6 * 64;        // [type][square], White's view
constexpr int SHELTER_SLOTS = 2 * 8 * 8;  // [king's file][file][distance]
constexpr int STORM_SLOTS = 2 * 4 * 8;    // [blocked][Mirror[file]][distance]
constexpr int SHELTER_BASE = PSQT_SLOTS;
constexpr int STORM_BASE = SHELTER_BASE + SHELTER_SLOTS;
constexpr int TUNED_SLOTS = STORM_BASE + STORM_SLOTS;

// Whether a slot is free for tuning; the others keep their hand-written values.
bool slotIsOpen(int slot);
// The value the engine is built with, packed.
int slotValue(int slot);

struct Feature {
  uint16_t slot;
  int16_t coefficient;  // White's count minus Black's
};

struct Sample {
  float result;              // game result, White's view
  float score;               // engine score in centipawns, White's view, clipped
  int baseMg, baseEg;        // every fixed term, contempt 0, without the network
  int networkMg, networkEg;  // the compiled network's output
  int16_t complexity;        // endgame half of the complexity term
  int8_t tempo;              // +Tempo with White to move, else -Tempo
  uint8_t phase;
  uint8_t factor[2];  // scale factor with the endgame half >= 0, < 0
  uint8_t rowCount;   // network inputs: kings (lower square first), then pawns
  uint8_t rows[PKNETWORK_MAX_ACTIVE];
  uint32_t firstFeature;
  uint16_t featureCount;
};

struct Dataset {
  std::vector<Sample> samples;
  std::vector<Feature> features;
};

struct LoadReport {
  uint64_t lines, kept, notQuiet, unreadable, mismatches;
};

// How often each slot enters White's score minus Black's in a position.
void traceSlots(const Board* board, int counts[TUNED_SLOTS]);

// Fills a sample from a position; returns false when the FEN does not read or the
// position is not quiet.
// Also checks the reduction against the engine's own evaluation.
bool makeSample(Thread* thread, const char* fen, float result, float score, Dataset* out, bool* matches);

// Reads "FEN | score | result" lines from each file in turn (xz-compressed when the
// name ends in .xz), at most limit lines in all. Lines fall into blocks of BLOCK_LINES;
// every tenth block is validation data. With twins, each position is followed by its
// colour-flipped twin on the same side of the split, so that the data favours neither colour.
constexpr int BLOCK_LINES = 8192;
LoadReport loadDatasets(const std::vector<std::string>& paths, int threads, uint64_t limit, bool twins, Dataset* train,
                        Dataset* valid);

// The data options the tuner and the trainer share: --data FILE[,FILE...], --threads N,
// --twins 0|1 and --limit LINES, added to a tool's own.
struct DataSettings {
  std::vector<std::string> files;
  int threads = 6;
  bool twins = true;
  uint64_t limit = UINT64_MAX;
};
std::vector<ToolOption> withDataOptions(DataSettings* settings, std::vector<ToolOption> options);
inline LoadReport loadDatasets(const DataSettings& s, Dataset* train, Dataset* valid) {
  return loadDatasets(s.files, s.threads, s.limit, s.twins, train, valid);
}

// Seconds since start, for the tools' progress lines.
inline double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
