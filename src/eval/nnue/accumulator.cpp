/*
 * Keeps one accumulator per ply in step with the board, doing the work only when a position is
 * evaluated. recordChangedPieces turns a move into piece changes; currentAccumulator later climbs
 * from the thread's height to an entry whose key and network match, then replays the recorded
 * changes downwards, or rebuilds from the board when none is near. networkOutput reads the values
 * that result.
 */
#include "eval/nnue/accumulator.h"

#include "eval/nnue/paths.h"
#include "search/thread.h"

void recordChangedPieces(const Board* board, Move move, ChangedPieces* changed) {
  if (move == NULL_MOVE) {
    changed->count = 0;
    return;
  }
  const int from = moveFrom(move), to = moveTo(move);
  const int piece = board->squares[from], captured = board->squares[to];
  PieceChange* c = changed->changes;
  switch (moveType(move)) {
    // A castling move's `to` is the rook's own square, so `captured` holds that rook. Returning
    // here keeps it from also being removed as a capture.
    case CASTLE_MOVE:
      c[0] = {uint8_t(piece), uint8_t(from), uint8_t(castleKingTo(from, to))};
      c[1] = {uint8_t(captured), uint8_t(to), uint8_t(castleRookTo(from, to))};
      changed->count = 2;
      return;
    case ENPASS_MOVE:
      c[0] = {uint8_t(piece), uint8_t(from), uint8_t(to)};
      // The pawn taken stands one rank behind the target: for e6 (44), 44 ^ 8 = 36 is e5, and for
      // e3 (20) it is e4 (28).
      c[1] = {uint8_t(makePiece(PAWN, !pieceColour(piece))), uint8_t(to ^ 8), NO_SQUARE};
      changed->count = 2;
      return;
    case PROMOTION_MOVE:
      c[0] = {uint8_t(piece), uint8_t(from), NO_SQUARE};
      c[1] = {uint8_t(makePiece(movePromoType(move), pieceColour(piece))), NO_SQUARE, uint8_t(to)};
      changed->count = 2;
      break;
    default: c[0] = {uint8_t(piece), uint8_t(from), uint8_t(to)}; changed->count = 1;
  }
  if (captured != EMPTY) c[changed->count++] = {uint8_t(captured), uint8_t(to), NO_SQUARE};
}

namespace {

// Past this many plies a refresh costs less than replaying the changes.
constexpr int MaxReplayPlies = 12;

// The key of the position `back` plies above the board: every make stores the key
// before it in the history.
uint64_t keyAbove(const Board* board, int back) {
  return back == 0 ? board->hash : board->hashHistory[board->historyLength - back];
}

// Including the checksum makes entries from a previously loaded network stale without clearing the
// stack.
bool matches(const Accumulator* accumulator, uint64_t key, const Network& network) {
  return accumulator->key == key && accumulator->network == network.checksum;
}

}  // namespace

const Accumulator* currentAccumulator(Thread* thread, const Board* board) {
  const Network& network = activeNetwork();
  const int height = thread->height;
  Accumulator* stack = thread->accumulators;
  Accumulator* current = &stack[height];
  if (matches(current, board->hash, network)) return current;

  int back = 1;
  // The climb stops at the bottom of the stack and at the oldest stored key, whichever comes
  // first.
  const int reach = std::min({height, MaxReplayPlies, board->historyLength});
  while (back <= reach && !matches(&stack[height - back], keyAbove(board, back), network)) back++;
  if (back > reach) refreshAccumulatorWith<BuildPath>(network, board, current);
  else
    for (; back > 0; back--) {
      // With height 5 and a match at back = 2, this fills entry 4 from 3, then 5 from 4. Each is
      // stamped, so later siblings can start from it.
      Accumulator* child = &stack[height - back + 1];
      updateAccumulatorWith<BuildPath>(network, child - 1, child);
      child->key = keyAbove(board, back - 1);
      child->network = network.checksum;
    }
  current->key = board->hash;
  current->network = network.checksum;
  return current;
}

int64_t networkOutput(const Accumulator* accumulator, const Board* board) {
  return networkOutputWith<BuildPath>(activeNetwork(), accumulator, board);
}
