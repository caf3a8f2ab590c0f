// Mini-batch Adam for the float network: batches split over a fixed set of threads,
// gradients summed in thread order, so that the same data, seed and thread count give
// the same network. Checkpoints after each epoch make a run resumable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "nnue_data.h"
#include "nnue_net.h"
#include "pool.h"

struct NetTrainSettings {
  int epochs = 10;
  int batch = 16384;
  double rate = 1e-3;       // Adam's step at the start
  double finalRate = 1e-5;  // reached at the last batch along a cosine
  uint64_t seed = 1;
  int snapEpochs = 0;   // the last ones train with the output weights on the file's grid
  bool mirror = false;  // half the positions without castling rights mirrored a-h in each epoch
};

struct EpochLoss {
  int epoch;
  double train, valid;
  double validResult;  // validation loss against the results alone, comparable across blends
  double seconds;
};

// Everything a resumed run needs: the network, Adam's moments, and the history.
struct TrainState {
  FloatNetwork net;
  std::vector<float> first, second;
  int epochsDone = 0;
  uint64_t steps = 0;
  std::vector<EpochLoss> history;
};
TrainState freshState(Shape shape, uint64_t seed);
bool saveCheckpoint(const std::string& path, const TrainState& state);
// False when the file is missing, unreadable or of another shape.
bool loadCheckpoint(const std::string& path, Shape shape, TrainState* state);

// Mean squared error of sigmoid(eval / K) against the targets.
double datasetLoss(const FloatNetwork& net, const std::vector<PackedRecord>& records, const NetObjective& objective,
                   WorkerPool* pool);

// The step size of a batch along the cosine from rate to finalRate.
double stepRate(const NetTrainSettings& settings, uint64_t step, uint64_t totalSteps);

struct TrainProgress {
  int epoch;
  size_t batch, batches;
  double meanLoss;  // over the epoch's batches so far
};
// Trains from the state's epoch on; after each epoch appends its losses and calls
// epochDone (which may save a checkpoint). progress is called after each batch.
void trainNetwork(TrainState* state, const RecordSets& data, const NetObjective& objective,
                  const NetTrainSettings& settings, WorkerPool* pool,
                  const std::function<void(const TrainProgress&)>& progress,
                  const std::function<void(const TrainState&)>& epochDone);
