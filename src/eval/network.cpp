#include "eval/network.h"

#include <cstdlib>

#include "board/board.h"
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

void addRow(float* hidden, int row) {
  for (int i = 0; i < PKNETWORK_LAYER1; i++) hidden[i] += PKNN.layer1Weights[row][i];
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

  for (Bitboard kings = board->pieces[KING]; kings;) {
    const int sq = poplsb(&kings);
    addRow(hidden, testBit(board->colours[WHITE], sq) ? 48 + sq : 160 + sq);
  }
  for (Bitboard pawns = board->pieces[PAWN]; pawns;) {
    const int sq = poplsb(&pawns);
    addRow(hidden, testBit(board->colours[WHITE], sq) ? sq - 8 : 104 + sq);
  }

  // Both outputs in one pass: two independent chains of sums, each in neuron order.
  float mg = PKNN.layer2Biases[0], eg = PKNN.layer2Biases[1];
  for (int i = 0; i < PKNETWORK_LAYER1; i++)
    if (hidden[i] >= 0) {
      mg += hidden[i] * PKNN.layer2Weights[0][i];
      eg += hidden[i] * PKNN.layer2Weights[1][i];
    }
  static_assert(PKNETWORK_OUTPUTS == 2);
  return packScore(static_cast<int>(mg), static_cast<int>(eg));
}
