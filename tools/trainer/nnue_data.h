// Training records in memory, split into training and validation data by game, and
// the blended target each position is trained towards.
#pragma once

#include <string>
#include <vector>

#include "record.h"

struct RecordSets {
  std::vector<PackedRecord> train, valid;
};

// Appends every record of each file; false, naming the file, when one is unreadable or
// not a whole number of records.
bool readRecords(const std::vector<std::string>& paths, std::vector<PackedRecord>* records, std::string* error);

// Whether b starts another game than a, for records of a file that keeps games together
// in the order played: the move counters go back or the result changes.
bool startsGame(const RecordFields& a, const RecordFields& b);

// Blocks of about blockRecords records, each cut moved on to the next game start; every
// validEvery-th block is validation data (0: none).
RecordSets splitByGame(const std::vector<PackedRecord>& records, size_t blockRecords, int validEvery);

struct NetObjective {
  double scale;      // K: win probability sigmoid(centipawns / K)
  double lambda;     // weight of the score against the result
  double scoreClip;  // |score| beyond this is clipped first
};
// The same with the results alone as targets, which compares runs of different blends.
inline NetObjective againstResults(NetObjective objective) {
  objective.lambda = 0;
  return objective;
}
// The target of a position, from the side to move's view.
float positionTarget(const RecordFields& fields, const NetObjective& objective);
// K that best predicts the results from the scores (least squares), searched in [lo, hi].
double fitScale(const std::vector<PackedRecord>& records, double scoreClip, double lo, double hi);
