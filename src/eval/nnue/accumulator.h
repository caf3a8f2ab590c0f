// The per-ply accumulators of a search thread: what a move changed, recorded by the
// search's make, and the lazy update of a node's accumulator from an ancestor's.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "eval/nnue/network.h"

constexpr uint8_t NO_SQUARE = 64;

// A piece that left `from`, arrived on `to`, or both (NO_SQUARE for the missing one).
struct PieceChange {
  uint8_t piece, from, to;
};

// At most three: a promotion that captures removes the pawn and the captured piece
// and adds the new one.
struct ChangedPieces {
  int count;
  PieceChange changes[3];
};

struct Accumulator {
  alignas(64) int16_t values[2][NetworkHidden];  // by perspective, White's first
  // The position and network the values belong to (both zero: none yet). A node's
  // values are good exactly when they match its key, so nothing is ever invalidated.
  uint64_t key;
  uint32_t network;
  ChangedPieces changed;  // from the parent's position to this one
};

// What the move changes on the board, before it is made; a null move changes nothing.
void recordChangedPieces(const Board* board, Move move, ChangedPieces* changed);

// The thread's accumulator of the board at the thread's height, brought up to date
// from the nearest ancestor whose values are good, or refreshed.
const Accumulator* currentAccumulator(Thread* thread, const Board* board);
// The network's output for the side to move, in centipawns, exactly as defined: not
// clamped to any search bound.
int64_t networkOutput(const Accumulator* accumulator, const Board* board);
