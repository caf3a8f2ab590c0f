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

// A network that scores every position as the negation of its colour-flipped twin: hidden
// neurons 0..14 are free, neuron 16 + j sees the mirrored inputs of neuron j with the same
// bias and the negated output weights, neuron 15 is a constant 1 whose output weights
// cancel the output biases, and neuron 31 is unused. The held values all lie in the free part.
constexpr int PK_MIRRORED = 15, PK_CONSTANT = 15, PK_UNUSED = 31;
// The input row of the same piece on the mirrored square in the other colour.
int mirrorRow(int row);
// Sets every derived value from the free ones.
void symmetrisePK(PKNetwork* net);
// Folds a gradient (flat, by the record's floats) onto the free values; zero elsewhere.
void foldGradient(std::vector<double>* gradient);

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
  bool symmetric;  // train the colour-symmetric form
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
