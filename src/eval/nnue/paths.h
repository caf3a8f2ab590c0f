// The accumulator and output steps for one instruction-set path; the engine uses
// BuildPath, the tests every path against the plain one.
#pragma once

#include <cstring>

#include "eval/nnue/accumulator.h"
#include "eval/nnue/kernels.h"

// Each row is a multiple of 128 bytes in a 64-byte aligned array, so the pointer meets the
// alignment the vector loads require.
inline const int16_t* featureRow(const Network& network, int perspective, int piece, int square) {
  return network.featureWeights[featureIndex(perspective, piece, square)];
}

// Fills both perspectives from the board alone and ignores `changed`. The key and network stamps
// are left to the caller.
template <SimdPath P>
void refreshAccumulatorWith(const Network& network, const Board* board, Accumulator* accumulator) {
  for (int perspective = WHITE; perspective <= BLACK; perspective++) {
    const int16_t* rows[64];
    int count = 0;
    for (Bitboard occupied = board->colours[WHITE] | board->colours[BLACK]; occupied;) {
      const int square = poplsb(&occupied);
      rows[count++] = featureRow(network, perspective, board->squares[square], square);
    }
    refreshRows<P>(accumulator->values[perspective], network.featureBiases, rows, count);
  }
}

// Needs good values in the parent and the child's `changed` already recorded; stamping the child
// is again the caller's part.
template <SimdPath P>
void updateAccumulatorWith(const Network& network, const Accumulator* parent, Accumulator* child) {
  const ChangedPieces& changed = child->changed;
  for (int perspective = WHITE; perspective <= BLACK; perspective++) {
    const int16_t* added[3];
    const int16_t* removed[3];
    int adds = 0, removes = 0;
    for (int i = 0; i < changed.count; i++) {
      const PieceChange& c = changed.changes[i];
      if (c.from != NO_SQUARE) removed[removes++] = featureRow(network, perspective, c.piece, c.from);
      if (c.to != NO_SQUARE) added[adds++] = featureRow(network, perspective, c.piece, c.to);
    }
    const int16_t* in = parent->values[perspective];
    int16_t* out = child->values[perspective];
    // Every move adds one or two features and removes one or two; a null move none.
    switch (adds * 4 + removes) {
      case 1 * 4 + 1: updateRows<P, 1, 1>(out, in, added, removed); break;
      case 1 * 4 + 2: updateRows<P, 1, 2>(out, in, added, removed); break;
      case 2 * 4 + 2: updateRows<P, 2, 2>(out, in, added, removed); break;
      default:
        // Copying first lets the single-row updates run in place. With no changes the copy is the
        // whole result.
        std::memcpy(out, in, sizeof child->values[perspective]);
        for (int a = 0; a < adds; a++) updateRows<P, 1, 0>(out, out, &added[a], removed);
        for (int r = 0; r < removes; r++) updateRows<P, 0, 1>(out, out, added, &removed[r]);
    }
  }
}

template <SimdPath P>
int64_t networkOutputWith(const Network& network, const Accumulator* accumulator, const Board* board) {
  const int bucket = outputBucket(popcount(board->colours[WHITE] | board->colours[BLACK]), NetworkBuckets);
  const int us = board->turn;
  // The side to move goes first because the first half of a bucket's weights belongs to it.
  const int64_t sum = outputSum<P>(accumulator->values[us], accumulator->values[!us], network.outputWeights[bucket]);
  // Dividing by QA brings the sum to the biases' scale of QA * QB. A sum of 2550000 gives 10000;
  // with a bias of 200, 10200 * 400 / 16320 = 250 centipawns. Both divisions truncate towards
  // zero, so merging or reordering them can change results.
  const int64_t out = sum / NetworkQA + network.outputBiases[bucket];
  return out * NetworkScale / (NetworkQA * NetworkQB);
}
