/*
 * Checks the network trainer from its input indices to the exported file and the resumed run. FEN
 * strings become packed records, these become the active inputs of two views and an output bucket,
 * and evaluate turns them into a score. The tests compare that score, its gradient and the
 * quantised file with independent calculations. Others check that the data are split by whole
 * games and that training gives identical bytes when repeated or continued from a checkpoint.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../support/network_file.h"
#include "flip.h"
#include "nnue_train.h"
#include "tools_support.h"

namespace {

// Sixteen hidden values and four output buckets.
constexpr Shape Small = {16, 4};

// Labelled lines of the sample file as records, games kept together.
std::vector<PackedRecord> sampleRecords() {
  // Lines have the form "fen | score | result". The records keep the order of the file, which the
  // split needs because it finds game boundaries by comparing neighbours.
  std::ifstream in(VELMORAN_TEST_DATA "/labelled-sample.txt");
  std::vector<PackedRecord> records;
  for (std::string line; std::getline(in, line);) {
    const size_t bar1 = line.find('|'), bar2 = line.rfind('|');
    const int score = std::stoi(line.substr(bar1 + 1, bar2 - bar1 - 1));
    // Two past the bar skips the bar and its blank; three characters hold a result such as 0.5.
    const std::string result = line.substr(bar2 + 2, 3);
    records.push_back(recordOf(line.substr(0, bar1), score, resultFromText(result)));
  }
  return records;
}

// The bucket count comes from the network's own shape, so the chosen bucket exists in it.
float evalOf(const FloatNetwork& net, const PackedRecord& record) {
  Activations act;
  return evaluate(net, netInputs(unpackRecord(record), net.shape.buckets), &act);
}

class NnueTrainTest : public ToolTest {};

TEST_F(NnueTrainTest, ColourFlippedTwinsScoreTheSame) {
  const FloatNetwork net = busyNetwork({32, 8}, 3);
  for (const char* fen : QuietPositions) {
    // The inputs come in another order, so the sums may differ in their last bits.
    const float eval = evalOf(net, recordOf(fen, 0, 1));
    // The score is the side to move's, so twins agree instead of negating. The tolerance grows
    // with the score: at 200 it is 1e-4 * 201, about 0.02.
    EXPECT_NEAR(eval, evalOf(net, recordOf(flipFen(fen), 0, 1)), 1e-4 * (1 + std::fabs(eval))) << fen;
  }
}

TEST_F(NnueTrainTest, InputsAreTheDocumentedIndices) {
  // White's king e1 and Black's queen d8, Black to move: Black sees its own queen first.
  const NetInputs in = netInputs(unpackRecord(recordOf("3qk3/8/8/8/8/8/8/4K3 b - - 0 1", 0, 1)), 8);
  ASSERT_EQ(in.count, 3);
  // An index is 384 for an enemy piece, plus 64 times the piece type, plus the square, whose rank
  // is flipped by ^ 56 in Black's view. White's king on e1 is thus 384 + 320 + 60 = 764 for Black
  // and 320 + 4 = 324 for White. Entry k is the same piece in both views.
  const int expectedStm[] = {384 + 5 * 64 + (4 ^ 56), 4 * 64 + (59 ^ 56), 5 * 64 + (60 ^ 56)};
  const int expectedOther[] = {5 * 64 + 4, 384 + 4 * 64 + 59, 384 + 5 * 64 + 60};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(in.active[0][k], expectedStm[k]);
    EXPECT_EQ(in.active[1][k], expectedOther[k]);
  }
  struct BucketCase {
    int pieces, buckets, bucket;
  };
  // The expected buckets agree with (pieces - 2) * buckets / 32 in whole numbers: with 8 buckets,
  // 5 pieces give 24 / 32 = 0 and 6 give 32 / 32 = 1. 33 pieces still fall into the last bucket.
  for (const BucketCase& c :
       {BucketCase{2, 8, 0}, {5, 8, 0}, {6, 8, 1}, {32, 8, 7}, {33, 8, 7}, {17, 2, 0}, {18, 2, 1}, {32, 1, 0}})
    EXPECT_EQ(outputBucket(c.pieces, c.buckets), c.bucket) << c.pieces << " pieces, " << c.buckets;
}

// The FEN of the board seen in a mirror beside it (files a and h swapped), for positions
// without castling rights or en passant.
std::string fileMirrored(const std::string& fen) {
  const size_t space = fen.find(' ');
  std::string placement = fen.substr(0, space), mirrored;
  // After the last rank end is the length of the placement, so begin passes it and the loop ends.
  for (size_t begin = 0; begin <= placement.size();) {
    const size_t end = std::min(placement.find('/', begin), placement.size());
    const std::string rank = placement.substr(begin, end - begin);
    // Reversing the characters is enough because a run of empty squares is a single digit: R3K2R
    // becomes R2K3R.
    mirrored += std::string(rank.rbegin(), rank.rend()) + (end < placement.size() ? "/" : "");
    begin = end + 1;
  }
  // The remaining fields are copied unchanged, which is why castling rights and en passant squares
  // are excluded: they would still name the old files.
  return mirrored + fen.substr(space);
}

TEST_F(NnueTrainTest, MirroredInputsAreThoseOfTheMirroredBoard) {
  int checked = 0;
  for (const char* fen : QuietPositions) {
    const RecordFields fields = unpackRecord(recordOf(fen, 0, 1));
    if (hasCastlingRights(fields) || fields.epSquare >= 0) continue;
    const NetInputs mirrored = netInputs(fields, 8, true);
    const NetInputs expected = netInputs(unpackRecord(recordOf(fileMirrored(fen), 0, 1)), 8);
    ASSERT_EQ(mirrored.count, expected.count) << fen;
    EXPECT_EQ(mirrored.bucket, expected.bucket) << fen;
    for (int view = 0; view < 2; view++) {
      std::vector<int> a(mirrored.active[view], mirrored.active[view] + mirrored.count);
      std::vector<int> b(expected.active[view], expected.active[view] + expected.count);
      // Mirroring changes the order in which the squares are met, so the inputs are compared as
      // sorted lists.
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << fen << " view " << view;
    }
    checked++;
  }
  // Guards against a loop that skipped nearly every position. The first one has castling rights,
  // so the skip itself is exercised too.
  EXPECT_GT(checked, 3);
  EXPECT_TRUE(hasCastlingRights(unpackRecord(recordOf(QuietPositions[0], 0, 1))));
}

TEST_F(NnueTrainTest, GradientMatchesFiniteDifferences) {
  FloatNetwork net = busyNetwork(Small, 5);
  const PackedRecord record = recordOf(QuietPositions[1], 0, 1);
  const NetInputs in = netInputs(unpackRecord(record), Small.buckets);
  Activations act;
  std::vector<float> gradient(net.size(), 0.0f);
  evaluate(net, in, &act);
  // Needs the activations that evaluate has just stored, and must run before the loop below
  // overwrites them. The factor 1 leaves the plain derivative of the output.
  accumulateGradient(net, in, &act, 1.0f, gradient.data());
  // Every value the position touches: its inputs' rows, the biases, its bucket's outputs.
  std::vector<size_t> touched;
  // The odd step of 5 makes k % 2 alternate, so rows of both views are sampled.
  for (int k = 0; k < in.count; k += 5)
    for (int j = 0; j < Small.hidden; j += 3) touched.push_back(size_t(in.active[k % 2][k]) * Small.hidden + j);
  for (size_t i = net.biasOffset(); i < net.outputOffset(); i++) touched.push_back(i);
  // Each bucket owns 2 * hidden output weights, hidden for each of the two views.
  const size_t outputs = net.outputOffset() + size_t(in.bucket) * 2 * Small.hidden;
  for (size_t i = outputs; i < outputs + 2 * Small.hidden; i++) touched.push_back(i);
  touched.push_back(net.outputBiasOffset() + in.bucket);
  int checked = 0;
  for (size_t i : touched) {
    const float saved = net.values[i], h = 1e-3f;
    net.values[i] = saved + h;
    // Divided by NetworkScale because the gradient is that of the unscaled output.
    const double up = evaluate(net, in, &act) / NetworkScale;
    net.values[i] = saved - h;
    const double down = evaluate(net, in, &act) / NetworkScale;
    // Restored before the next value is tried, so that each difference moves one value only.
    net.values[i] = saved;
    const double numeric = (up - down) / (2 * h);
    EXPECT_NEAR(gradient[i], numeric, 2e-3 + 2e-3 * std::fabs(numeric)) << "value " << i;
    checked += numeric != 0;
  }
  // Comparing zero with zero proves nothing, so more than half of the differences must be
  // non-zero.
  EXPECT_GT(checked, int(touched.size()) / 2);
  // Rows of inputs the position lacks get nothing.
  for (int input = 0; input < NetworkInputs; input++) {
    bool active = false;
    for (int k = 0; k < in.count; k++) active |= in.active[0][k] == input || in.active[1][k] == input;
    if (!active) {
      EXPECT_EQ(gradient[size_t(input) * Small.hidden], 0.0f) << "input " << input;
    }
  }
}

TEST_F(NnueTrainTest, ExportedFileEvaluatesLikeTheFloatNetwork) {
  const Shape shape = {32, 8};
  FloatNetwork net = busyNetwork(shape, 9);
  net.values[7] = 9.0f;  // beyond the clip
  clipNetwork(&net);
  EXPECT_EQ(net.values[7], NNUE_WEIGHT_CLIP);
  const std::vector<uint8_t> file = exportNetwork(net, "test net");
  // A 48-byte header, the 8 characters of the name, two bytes for each input weight, hidden bias
  // and output weight, four for each of the 8 output biases and four for the checksum: 50332
  // bytes.
  ASSERT_EQ(file.size(), 48 + 8 + 2 * 768 * 32 + 2 * 32 + 2 * 8 * 64 + 4 * 8 + 4);
  EXPECT_EQ(0, std::memcmp(file.data(), "VMRNNUE1", 8));
  // The checksum is the last four bytes, lowest first, and covers everything before it.
  const uint32_t stored = file[file.size() - 4] | file[file.size() - 3] << 8 | file[file.size() - 2] << 16 |
                          uint32_t(file[file.size() - 1]) << 24;
  EXPECT_EQ(stored, networkCrc32(file.data(), file.size() - 4));
  EXPECT_EQ(file[48 + 8 + 14], uint8_t(std::lround(NNUE_WEIGHT_CLIP * NetworkQA)));  // W[0][7], low byte

  // The file's formula on its bytes against the float evaluation of the values it holds:
  // apart from float rounding, only its truncations differ, the output's below one QA
  // unit (SCALE / (QA * QB) cp) and the result's below 1 cp.
  const FloatNetwork held = quantisedNetwork(net);
  constexpr double Bound = 1.0 + double(NetworkScale) / (NetworkQA * NetworkQB) + 1e-3;
  for (const std::string& fen : {std::string(QuietPositions[0]), std::string(QuietPositions[1]),
                                 std::string(QuietPositions[2]), flipFen(QuietPositions[3])}) {
    const NetInputs in = netInputs(unpackRecord(recordOf(fen, 0, 1)), shape.buckets);
    Activations act;
    const double eval = evaluate(held, in, &act);
    EXPECT_NEAR(eval, double(fileEvaluation(file, in)), Bound) << fen;
    // Rounding to whole units must change the score. If it did not, the comparison above could not
    // tell the held values from the original ones.
    EXPECT_NE(eval, evaluate(net, in, &act)) << fen;
  }
  EXPECT_EQ(networkCrc32(reinterpret_cast<const uint8_t*>("123456789"), 9),
            0xCBF43926u);  // the polynomial's check value
}

TEST_F(NnueTrainTest, SplitKeepsGamesWhole) {
  const std::vector<PackedRecord> records = sampleRecords();
  ASSERT_GT(records.size(), 4000u);
  const RecordSets sets = splitByGame(records, 300, 3);
  ASSERT_EQ(sets.train.size() + sets.valid.size(), records.size());
  ASSERT_GT(sets.valid.size(), records.size() / 5);
  // Each set begins a game wherever the other one left off.
  size_t t = 0, v = 0, switches = 0;
  bool inValid = false;
  for (size_t i = 0; i < records.size(); i++) {
    // Replays the split by matching each record against the next unread one of either set. When
    // both match, as with duplicate records, the walk stays in the set it is in, so no false
    // switch is counted. A record that matches neither counts as training and spoils the totals
    // below.
    const bool toValid = v < sets.valid.size() && sets.valid[v] == records[i] &&
                         (t >= sets.train.size() || sets.train[t] != records[i] || inValid);
    if (i > 0 && toValid != inValid) {
      switches++;
      EXPECT_TRUE(startsGame(unpackRecord(records[i - 1]), unpackRecord(records[i]))) << "record " << i;
    }
    inValid = toValid;
    (toValid ? v : t)++;
  }
  EXPECT_EQ(t, sets.train.size());
  EXPECT_EQ(v, sets.valid.size());
  // Several switches show that games were picked from all over the file, not cut off as one block.
  EXPECT_GT(switches, 4u);
}

TEST_F(NnueTrainTest, TrainingIsRepeatableAndResumesWhereItStopped) {
  const RecordSets data = splitByGame(sampleRecords(), 500, 5);
  const NetObjective objective = {300, 0.5, 3000};
  NetTrainSettings settings;
  settings.epochs = 3;
  settings.batch = 256;
  settings.rate = 3e-3;
  settings.mirror = true;
  WorkerPool pool(3);
  // Trains state up to the given total of epochs with callbacks that do nothing.
  auto train = [&](TrainState* state, int epochs) {
    NetTrainSettings s = settings;
    s.epochs = epochs;
    trainNetwork(
        state, data, objective, s, &pool, [](const TrainProgress&) {}, [](const TrainState&) {});
  };
  auto run = [&] {
    TrainState state = freshState(Small, settings.seed);
    train(&state, settings.epochs);
    return state;
  };
  const TrainState first = run(), second = run();
  // Compared as file bytes, so the three workers must not let their timing influence the result.
  EXPECT_EQ(exportNetwork(first.net, "a"), exportNetwork(second.net, "a"));
  ASSERT_EQ(first.history.size(), 3u);
  // The same seed gives the weights the runs started from, so this is the validation loss before
  // training.
  const double before = datasetLoss(freshState(Small, settings.seed).net, data.valid, objective, &pool);
  EXPECT_LT(first.history.back().valid, before);

  // Stopped after one epoch, saved, loaded and trained on: the same network. The cosine
  // schedule depends on the planned epochs, so the interrupted run plans all of them.
  const std::string path = (std::filesystem::temp_directory_path() / "nnuetrain-test.ckpt").string();
  TrainState interrupted = freshState(Small, settings.seed);
  // This run goes through all its epochs; only the checkpoint taken after the first is used
  // afterwards.
  trainNetwork(
      &interrupted, data, objective, settings, &pool, [](const TrainProgress&) {},
      [&](const TrainState& s) {
        if (s.epochsDone == 1) {
          ASSERT_TRUE(saveCheckpoint(path, s));
        }
      });
  TrainState resumed;
  ASSERT_TRUE(loadCheckpoint(path, Small, &resumed));
  EXPECT_EQ(resumed.epochsDone, 1);
  // Another hidden width is refused. The failed load must leave resumed as it was, because the
  // next line trains it further.
  EXPECT_FALSE(loadCheckpoint(path, {32, 4}, &resumed));
  // The epochs are a total: starting from one done, two more follow, and the history ends with
  // three entries like that of the first run.
  train(&resumed, settings.epochs);
  std::filesystem::remove(path);
  EXPECT_EQ(exportNetwork(resumed.net, "a"), exportNetwork(first.net, "a"));
  EXPECT_EQ(resumed.history.size(), first.history.size());
}

}  // namespace
