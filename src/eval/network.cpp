#include "eval/network.h"

#include <cstdlib>

#include "eval/score.h"

PKNetwork PKNN;

namespace {

// Reads count values after the leading count token; the layout is fixed.
void parseNeuron(const char* text, float* weights, int count, float* bias) {
  char* end;
  std::strtol(text, &end, 10);
  for (int k = 0; k < count; k++) weights[k] = static_cast<float>(std::strtod(end, &end));
  *bias = static_cast<float>(std::strtod(end, &end));
}

}  // namespace

void loadPKNetwork(PKNetwork* network, const char* const weights[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS]) {
  float column[PKNETWORK_INPUTS];
  for (int i = 0; i < PKNETWORK_LAYER1; i++) {
    parseNeuron(weights[i], column, PKNETWORK_INPUTS, &network->layer1Biases[i]);
    for (int k = 0; k < PKNETWORK_INPUTS; k++) network->layer1Weights[k][i] = column[k];
  }
  for (int o = 0; o < PKNETWORK_OUTPUTS; o++)
    parseNeuron(weights[PKNETWORK_LAYER1 + o], network->layer2Weights[o], PKNETWORK_LAYER1, &network->layer2Biases[o]);
}

void initPKNetwork() { loadPKNetwork(&PKNN, PKWeights); }

int computePKNetwork(const Board* board) {
  float hidden[PKNETWORK_LAYER1];
  for (int i = 0; i < PKNETWORK_LAYER1; i++) hidden[i] = PKNN.layer1Biases[i];

  forEachPKInput(board, [&](int row) {
    for (int i = 0; i < PKNETWORK_LAYER1; i++) hidden[i] += PKNN.layer1Weights[row][i];
  });

  // The products side by side, then each output as one chain of sums in neuron order. An
  // inactive neuron adds a zero product: a sum stays the same, up to the sign of a zero sum,
  // which the conversion to int drops.
  float mgTerms[PKNETWORK_LAYER1], egTerms[PKNETWORK_LAYER1];
  for (int i = 0; i < PKNETWORK_LAYER1; i++) {
    const float active = hidden[i] > 0 ? hidden[i] : 0.0f;
    mgTerms[i] = active * PKNN.layer2Weights[0][i];
    egTerms[i] = active * PKNN.layer2Weights[1][i];
  }
  float mg = PKNN.layer2Biases[0], eg = PKNN.layer2Biases[1];
  for (int i = 0; i < PKNETWORK_LAYER1; i++) {
    mg += mgTerms[i];
    eg += egTerms[i];
  }
  static_assert(PKNETWORK_OUTPUTS == 2);
  return packScore(static_cast<int>(mg), static_cast<int>(eg));
}
