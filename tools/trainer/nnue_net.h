// The network flavour's float network as the trainer holds it: its inputs from a
// training record, its evaluation, its gradient, and its export to the engine's file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eval/nnue/format.h"
#include "record.h"

constexpr int NNUE_MAX_ACTIVE = 32;
// Feature and output weights stay within the engine's int16 products once quantised.
constexpr float NNUE_WEIGHT_CLIP = float(MaxOutputWeight) / NetworkQB;

struct Shape {
  int hidden;   // H
  int buckets;  // K
};

// Parameters in one flat array, in the file's order: W[768][H], B[H], O[K][2H], c[K].
struct FloatNetwork {
  Shape shape;
  std::vector<float> values;
  size_t size() const { return values.size(); }
  size_t biasOffset() const { return size_t(NetworkInputs) * shape.hidden; }
  size_t outputOffset() const { return biasOffset() + shape.hidden; }
  size_t outputBiasOffset() const { return outputOffset() + size_t(shape.buckets) * 2 * shape.hidden; }
};

size_t networkSize(Shape shape);
// Feature weights uniform in +-initScale / sqrt(32), feature biases and the
// output layer small, all from the seed.
FloatNetwork randomNetwork(Shape shape, uint64_t seed);

// A position as the network sees it: the side to move's inputs and the other side's.
struct NetInputs {
  uint16_t active[2][NNUE_MAX_ACTIVE];  // [0] the side to move's view, [1] the other's
  int count;
  int bucket;
  int turn;
};
// With mirrored, the board as seen in a mirror beside it (files a and h swapped): the
// same position by the rules when no castling right is left.
NetInputs netInputs(const RecordFields& fields, int buckets, bool mirrored = false);
bool hasCastlingRights(const RecordFields& fields);

// Scratch of one evaluation, kept for the gradient.
struct Activations {
  std::vector<float> acc;    // [2][H]
  std::vector<float> delta;  // [2][H], dLoss/dacc
  float out;                 // before SCALE
};
// Centipawns from the side to move's view (out * SCALE).
float evaluate(const FloatNetwork& net, const NetInputs& in, Activations* act);
// Adds dLoss/dout times dout/dparameter to gradient (same layout as the values); act
// keeps its scratch.
void accumulateGradient(const FloatNetwork& net, const NetInputs& in, Activations* act, float dOut, float* gradient);
// Keeps the quantised weights within int16 products.
void clipNetwork(FloatNetwork* net);
// Each value moved to the nearest one the file can hold (the exported network, in float).
FloatNetwork quantisedNetwork(const FloatNetwork& net);
// Only the output weights moved to the file's grid: trained on with them there, the
// feature layer learns to make up for their rounding.
void snapOutputWeights(FloatNetwork* net);

// The engine's file: header, quantised values, CRC-32. The name is cut to 255 bytes.
std::vector<uint8_t> exportNetwork(const FloatNetwork& net, const std::string& name);
