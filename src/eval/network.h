// The pawn-king network: 224 pawn and king inputs, 32 ReLU neurons, 2 outputs.
#pragma once

#include "board/board.h"

constexpr int PKNETWORK_INPUTS = 224;
constexpr int PKNETWORK_LAYER1 = 32;
constexpr int PKNETWORK_OUTPUTS = 2;

// The input rows, from White's point of view whoever is to move: a row per pawn square
// a2..h7 and per king square, White's pawns and king first.
constexpr int PK_WHITE_PAWN_ROWS = 0, PK_WHITE_KING_ROWS = 48, PK_BLACK_PAWN_ROWS = 112, PK_BLACK_KING_ROWS = 160;
static_assert(PK_BLACK_KING_ROWS + 64 == PKNETWORK_INPUTS);
constexpr int PKNETWORK_MAX_ACTIVE = 16 + 2;  // rows on at once: every pawn and both kings
constexpr int pkPawnRow(bool white, int sq) { return (white ? PK_WHITE_PAWN_ROWS : PK_BLACK_PAWN_ROWS) + sq - 8; }
constexpr int pkKingRow(bool white, int sq) { return (white ? PK_WHITE_KING_ROWS : PK_BLACK_KING_ROWS) + sq; }

// Calls addRow(row) for every input that is on, in the order that fixes the rounding of
// the sums: the kings, lower square first, then the pawns, lowest square first.
template <typename AddRow>
inline void forEachPKInput(const Board* board, AddRow addRow) {
  for (Bitboard kings = board->pieces[KING]; kings;) {
    const int sq = poplsb(&kings);
    addRow(pkKingRow(testBit(board->colours[WHITE], sq), sq));
  }
  for (Bitboard pawns = board->pieces[PAWN]; pawns;) {
    const int sq = poplsb(&pawns);
    addRow(pkPawnRow(testBit(board->colours[WHITE], sq), sq));
  }
}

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
