// Training the pawn-king network on what the rest of the evaluation leaves unexplained.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/network.h"
#include "model.h"

// Both outputs for a sample's rows, in the order and precision of the engine's network.
struct PKOutputs {
  float hidden[PKNETWORK_LAYER1];
  float out[PKNETWORK_OUTPUTS];
};
void forwardPK(const PKNetwork& net, const Sample& s, PKOutputs* result);

// Small random weights from a seed, zero biases, then the held values.
void randomPK(PKNetwork* net, uint64_t seed);

// The values the network must carry whatever the training: the first two input weights
// and the bias of hidden neuron 0, the first two weights and the bias of each output.
struct HeldValue {
  int index;  // into the PKNetwork record's floats
  float value;
};
extern const HeldValue PKHeld[9];
void holdPK(PKNetwork* net);

// The 34 weight strings: "224 w0 .. w223 bias" per hidden neuron, "32 w0 .. w31 bias" per output.
std::vector<std::string> pkWeightLines(const PKNetwork& net);

// Each sample's packed halves under the compiled values, network left out.
std::vector<float> fixedHalves(const Dataset& data);

struct TrainSettings {
  int epochs;
  int batch;
  double rate1, rate2;  // Adam step of the hidden and the output layer
  double decay;         // decoupled weight decay of the input weights, per unit of rate1
  uint64_t seed;
};

// Loss of the evaluation with the given network over a dataset.
double networkLoss(const Dataset& data, const std::vector<float>& fixed, const PKNetwork& net,
                   const Objective& objective, int threads);

// Summed loss of the listed samples, and its gradient by every network value in the
// order of the PKNetwork record's floats; zero for the held values, which never move.
double batchGradient(const Dataset& data, const std::vector<float>& fixed, const uint32_t* indices, size_t count,
                     const PKNetwork& net, const Objective& objective, int threads, std::vector<double>* gradient);

// Mini-batch Adam in a seeded order; keeps the network of the epoch with the lowest loss on valid.
void trainPK(const Dataset& train, const Dataset& valid, const Objective& objective, const TrainSettings& settings,
             int threads, PKNetwork* net, const std::function<void(int epoch, double train, double valid)>& progress);
