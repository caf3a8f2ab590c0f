// The pawn-king network: 224 pawn and king inputs, 32 ReLU neurons, 2 outputs.
#pragma once

#include "types.h"

constexpr int PKNETWORK_INPUTS = 224;
constexpr int PKNETWORK_LAYER1 = 32;
constexpr int PKNETWORK_OUTPUTS = 2;

struct PKNetwork {
  float layer1Weights[PKNETWORK_INPUTS][PKNETWORK_LAYER1];
  float layer1Biases[PKNETWORK_LAYER1];
  float layer2Weights[PKNETWORK_OUTPUTS][PKNETWORK_LAYER1];
  float layer2Biases[PKNETWORK_OUTPUTS];
};

extern PKNetwork PKNN;
extern const char* const PKWeights[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS];

// Parses 34 weight strings ("224 w0 ... w223 bias" x 32, "32 w0 ... w31 bias" x 2).
void loadPKNetwork(PKNetwork* network, const char* const weights[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS]);
void initPKNetwork();
int computePKNetwork(const Board* board);
