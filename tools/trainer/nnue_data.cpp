/*
 * Loads packed records, cuts them into training and validation sets at game starts, and computes
 * the targets and the scale that turns scores into win probabilities. Scores and results are
 * stored from White's view, and positionTarget turns them to the side to move at the end. fitScale
 * and positionTarget use the same clipping and sigmoid, so a fitted scale suits the targets only
 * with the same scoreClip.
 */
#include "nnue_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "golden.h"

namespace {

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Half moves since move 1: move 5 with turn 1 gives 2 * 4 + 1 = 9.
int gamePly(const RecordFields& f) { return 2 * (f.fullmoveNumber - 1) + f.turn; }

}  // namespace

bool readRecords(const std::vector<std::string>& paths, std::vector<PackedRecord>* records, std::string* error) {
  for (const std::string& path : paths) {
    std::error_code code;
    const uintmax_t bytes = std::filesystem::file_size(path, code);
    std::FILE* in = code ? nullptr : std::fopen(path.c_str(), "rb");
    // A size that is no multiple of RECORD_BYTES is refused before the vector grows.
    if (!in || bytes % RECORD_BYTES) {
      if (in) std::fclose(in);
      *error = "cannot read whole records from " + path;
      return false;
    }
    const size_t first = records->size(), count = bytes / RECORD_BYTES;
    // Makes room first, because fread writes straight into the vector. After a failure, records
    // from earlier files are still in it.
    records->resize(first + count);
    const size_t read = std::fread(records->data() + first, RECORD_BYTES, count, in);
    std::fclose(in);
    if (read != count) {
      *error = "short read in " + path;
      return false;
    }
  }
  return true;
}

bool startsGame(const RecordFields& a, const RecordFields& b) {
  // An equal ply also counts as a new game, since a later position of the same game must have a
  // higher one.
  return gamePly(b) <= gamePly(a) || a.whiteResult != b.whiteResult;
}

RecordSets splitByGame(const std::vector<PackedRecord>& records, size_t blockRecords, int validEvery) {
  RecordSets sets;
  size_t begin = 0;
  // Blocks count from 1, so validEvery 10 takes the 10th and 20th for validation. Moving cuts to a
  // game start keeps positions of one game out of both sets.
  for (int block = 1; begin < records.size(); block++) {
    size_t end = std::min(records.size(), begin + blockRecords);
    while (end < records.size() && !startsGame(unpackRecord(records[end - 1]), unpackRecord(records[end]))) end++;
    auto& target = validEvery > 0 && block % validEvery == 0 ? sets.valid : sets.train;
    target.insert(target.end(), records.begin() + begin, records.begin() + end);
    begin = end;
  }
  return sets;
}

float positionTarget(const RecordFields& f, const NetObjective& objective) {
  const double score = std::clamp(double(f.whiteScore), -objective.scoreClip, objective.scoreClip);
  // whiteResult is 0, 1 or 2 in half points. With lambda 0.75, score 0 and a White win the target
  // is 0.75 * 0.5 + 0.25 * 1 = 0.625, or 0.375 with Black to move.
  const double whiteTarget = objective.lambda * sigmoid(score / objective.scale) +
                             (1 - objective.lambda) * (f.whiteResult / 2.0);
  return float(f.turn == WHITE ? whiteTarget : 1 - whiteTarget);
}

double fitScale(const std::vector<PackedRecord>& records, double scoreClip, double lo, double hi) {
  // A fixed sample spread over the file keeps the fit quick and repeatable.
  constexpr size_t Sample = 1 << 20;
  // Integer division: fewer than 2 * Sample records give step 1 and use every record, while 3 *
  // Sample give step 3.
  const size_t step = std::max<size_t>(1, records.size() / Sample);
  auto loss = [&](double k) {
    double sum = 0;
    for (size_t i = 0; i < records.size(); i += step) {
      const RecordFields f = unpackRecord(records[i]);
      const double p = sigmoid(std::clamp(double(f.whiteScore), -scoreClip, scoreClip) / k);
      sum += (p - f.whiteResult / 2.0) * (p - f.whiteResult / 2.0);
    }
    // The sum needs no averaging, as each k is tried on the same records and the minimum stays in
    // place.
    return sum;
  };
  return goldenSectionMinimum(lo, hi, loss);
}
