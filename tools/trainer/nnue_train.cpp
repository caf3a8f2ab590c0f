/*
 * Fits the float network to position targets with mini-batch Adam and keeps its resumable state on
 * disk. Each batch makes two passes over the worker pool: first the threads sum positionLoss
 * gradients for their share of the records into separate buffers, then they split the parameters
 * and apply Adam to the sum of those buffers. Record order and mirroring are recomputed from seed
 * and epoch, so a checkpoint needs no random generator state. Clipping and snapping follow the
 * update, before the next batch reads the weights.
 */
#include "nnue_train.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>

#include "adam.h"

namespace {

constexpr char CheckpointMagic[] = "VMRCKPT1";

// One SplitMix64 step: neighbouring inputs, such as epochs 3 and 4, land on unrelated 64-bit
// values.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// For a very negative x the exponential becomes infinite and the result is 0, not NaN.
double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// The epoch's order of the training records, from the seed and the epoch alone.
std::vector<uint32_t> epochOrder(size_t count, uint64_t seed, int epoch) {
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::mt19937_64 rng(mix(seed ^ mix(uint64_t(epoch))));
  // Fisher-Yates written out, since the standard leaves open how std::shuffle draws its numbers.
  // The indices are 32-bit, so the record count must fit them; 0 or 1 records skip the loop.
  for (size_t i = count; i > 1; i--) std::swap(order[i - 1], order[rng() % i]);
  return order;
}

// Whether a training record is seen mirrored in an epoch: half of them, by the seed.
bool mirrorsInEpoch(uint64_t seed, int epoch, uint32_t record) {
  // The constant keeps this draw apart from the one that seeds epochOrder. The epoch fills the
  // upper 32 bits and the record index the lower, so the choice does not depend on where the
  // record falls in the order.
  return mix(mix(seed ^ 0x6D6972726F72ull) ^ mix(uint64_t(epoch) << 32 | record)) & 1;
}

// One position's squared error, optionally mirrored when it has no castling rights;
// with a gradient, also adds its share to it.
double positionLoss(const FloatNetwork& net, const PackedRecord& record, const NetObjective& objective,
                    Activations* act, float* gradient, float weight, bool mirror = false) {
  const RecordFields fields = unpackRecord(record);
  const NetInputs in = netInputs(fields, net.shape.buckets, mirror && !hasCastlingRights(fields));
  const double p = sigmoid(evaluate(net, in, act) / objective.scale);
  const double error = p - positionTarget(fields, objective);
  // Needs act as evaluate just filled it for this position. By the chain rule, p 0.6 against a
  // target of 0.5 gives error 0.1, returned loss 0.01 and 2 * 0.1 * 0.6 * 0.4 = 0.048 before the
  // scales. The weight enters the gradient only, not the returned loss.
  if (gradient)
    accumulateGradient(net, in, act, float(weight * 2 * error * p * (1 - p) * NetworkScale / objective.scale),
                       gradient);
  return error * error;
}

template <typename T>
void writeVector(std::FILE* out, const std::vector<T>& values) {
  // The count goes first so that readVector knows how much to read; the elements follow as raw
  // bytes, in this machine's layout.
  const uint64_t count = values.size();
  std::fwrite(&count, sizeof count, 1, out);
  std::fwrite(values.data(), sizeof(T), values.size(), out);
}

template <typename T>
bool readVector(std::FILE* in, std::vector<T>* values) {
  uint64_t count;
  // A count above 2^32 is refused before the resize. A short read also returns false, but with
  // values already resized.
  if (std::fread(&count, sizeof count, 1, in) != 1 || count > (uint64_t(1) << 32)) return false;
  values->resize(count);
  return std::fread(values->data(), sizeof(T), count, in) == count;
}

}  // namespace

TrainState freshState(Shape shape, uint64_t seed) {
  TrainState state;
  state.net = randomNetwork(shape, seed);
  state.first.assign(state.net.size(), 0.0f);
  state.second.assign(state.net.size(), 0.0f);
  return state;
}

bool saveCheckpoint(const std::string& path, const TrainState& s) {
  // Written aside and renamed, so that a kill never leaves half a checkpoint.
  const std::string temporary = path + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return false;
  const int32_t header[] = {s.net.shape.hidden, s.net.shape.buckets, s.epochsDone};
  std::fwrite(CheckpointMagic, 1, 8, out);
  std::fwrite(header, sizeof header, 1, out);
  std::fwrite(&s.steps, sizeof s.steps, 1, out);
  writeVector(out, s.net.values);
  writeVector(out, s.first);
  writeVector(out, s.second);
  writeVector(out, s.history);
  // Closing writes out the last buffered bytes, so its result is checked before the rename
  // replaces the old checkpoint.
  if (std::fclose(out) != 0) return false;
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

bool loadCheckpoint(const std::string& path, Shape shape, TrainState* s) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  char magic[8];
  int32_t header[3];
  // Filled apart from *s, so that a failed load leaves the caller's state as it was.
  TrainState loaded;
  bool ok = std::fread(magic, 1, 8, in) == 8 && !std::memcmp(magic, CheckpointMagic, 8) &&
            std::fread(header, sizeof header, 1, in) == 1 && header[0] == shape.hidden && header[1] == shape.buckets &&
            std::fread(&loaded.steps, sizeof loaded.steps, 1, in) == 1 && readVector(in, &loaded.net.values) &&
            readVector(in, &loaded.first) && readVector(in, &loaded.second) && readVector(in, &loaded.history);
  std::fclose(in);
  loaded.net.shape = shape;
  // Training uses one index for the values and both moments, so the three lengths must agree.
  ok = ok && loaded.net.size() == networkSize(shape) && loaded.first.size() == loaded.net.size() &&
       loaded.second.size() == loaded.net.size();
  if (!ok) return false;
  loaded.epochsDone = header[2];
  *s = std::move(loaded);
  return true;
}

double datasetLoss(const FloatNetwork& net, const std::vector<PackedRecord>& records, const NetObjective& objective,
                   WorkerPool* pool) {
  // One sum per thread, added in thread order at the end. An empty set gives 0 / 1 = 0.
  std::vector<double> sums(pool->size(), 0.0);
  pool->run([&](int t) {
    Activations act;
    const size_t end = partBegin(records.size(), pool->size(), t + 1);
    for (size_t i = partBegin(records.size(), pool->size(), t); i < end; i++)
      sums[t] += positionLoss(net, records[i], objective, &act, nullptr, 0);
  });
  return std::accumulate(sums.begin(), sums.end(), 0.0) / double(std::max<size_t>(1, records.size()));
}

double stepRate(const NetTrainSettings& s, uint64_t step, uint64_t totalSteps) {
  // Step 0 gives rate and the last step finalRate; half way from 1e-3 to 1e-5 it is 0.000505. A
  // run of a single step goes straight to finalRate.
  const double progress = totalSteps > 1 ? double(step) / double(totalSteps - 1) : 1.0;
  return s.finalRate + (s.rate - s.finalRate) * 0.5 * (1 + std::cos(M_PI * std::min(progress, 1.0)));
}

void trainNetwork(TrainState* state, const RecordSets& data, const NetObjective& objective,
                  const NetTrainSettings& settings, WorkerPool* pool,
                  const std::function<void(const TrainProgress&)>& progress,
                  const std::function<void(const TrainState&)>& epochDone) {
  const int threads = pool->size();
  const size_t size = state->net.size();
  // Rounded up, so the last batch may be short: 40000 records in batches of 16384 make 3 batches,
  // the last of 7232.
  const size_t batches = (data.train.size() + settings.batch - 1) / settings.batch;
  const uint64_t totalSteps = uint64_t(batches) * settings.epochs;
  std::vector<std::vector<float>> gradients(threads, std::vector<float>(size));
  std::vector<double> losses(threads);
  FloatNetwork& net = state->net;

  for (int epoch = state->epochsDone; epoch < settings.epochs; epoch++) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint32_t> order = epochOrder(data.train.size(), settings.seed, epoch);
    double epochLoss = 0;
    for (size_t batch = 0; batch < batches; batch++) {
      const size_t first = batch * settings.batch;
      const size_t count = std::min<size_t>(settings.batch, data.train.size() - first);
      // Divided by the real count, so a short last batch still yields a mean gradient.
      const float weight = 1.0f / float(count);
      pool->run([&](int t) {
        std::vector<float>& gradient = gradients[t];
        std::fill(gradient.begin(), gradient.end(), 0.0f);
        Activations act;
        losses[t] = 0;
        const size_t end = first + partBegin(count, threads, t + 1);
        for (size_t i = first + partBegin(count, threads, t); i < end; i++)
          losses[t] += positionLoss(net, data.train[order[i]], objective, &act, gradient.data(), weight,
                                    settings.mirror && mirrorsInEpoch(settings.seed, epoch, order[i]));
      });
      state->steps++;
      // The rate counts steps from 0, but Adam's correction from 1, as its divisor would be zero
      // at step 0.
      const double rate = stepRate(settings, state->steps - 1, totalSteps);
      const AdamCorrection correction = adamCorrection(int(state->steps));
      pool->run([&](int t) {
        const size_t end = partBegin(size, threads, t + 1);
        for (size_t i = partBegin(size, threads, t); i < end; i++) {
          float g = 0;
          // Added in thread order for each parameter, since float sums depend on their order.
          for (int k = 0; k < threads; k++) g += gradients[k][i];
          double m = state->first[i], v = state->second[i];
          net.values[i] -= float(adamChange(g, &m, &v, correction, rate));
          state->first[i] = float(m);
          state->second[i] = float(v);
        }
      });
      clipNetwork(&net);
      // With 10 epochs and snapEpochs 2 this holds for epoch indices 8 and 9. It comes after the
      // clipping so that the snapped weights are the ones the next batch uses.
      if (epoch >= settings.epochs - settings.snapEpochs) snapOutputWeights(&net);
      for (int t = 0; t < threads; t++) epochLoss += losses[t];
      progress({epoch + 1, batch + 1, batches, epochLoss / double(first + count)});
    }
    // Taken before the two validation passes, so their time is not counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state->history.push_back({epoch + 1, epochLoss / double(std::max<size_t>(1, data.train.size())),
                              datasetLoss(net, data.valid, objective, pool),
                              datasetLoss(net, data.valid, againstResults(objective), pool), seconds});
    // Set before the callback, so that a checkpoint saved there resumes with the next epoch.
    state->epochsDone = epoch + 1;
    epochDone(*state);
  }
}
