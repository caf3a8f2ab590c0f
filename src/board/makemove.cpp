/*
 * Makes and unmakes moves on a Board. applyMove saves the state that a move destroys in an Undo,
 * lets a handler chosen by move type change the pieces and keys, then settles en passant, turn and
 * checkers; revertMove restores the saved values and toggles the pieces back. apply and revert
 * wrap this for the search, using the thread's stacks at its current height. Moves must be
 * reverted in reverse order, each with its own Undo. The draw tests rely on the key history and
 * halfmove clock kept here.
 */
#include <cstddef>
#include <cstring>

#include "board/board.h"
#include "eval/psqt.h"
#include "search/thread.h"

namespace {

inline Bitboard bit(int sq) { return 1ull << sq; }

inline void addScore(Board* board, int delta) { board->psqtScore = int(uint32_t(board->psqtScore) + uint32_t(delta)); }

// Drops the rights outside mask and removes one key for each right actually lost, so repeated
// visits to a square change nothing more. A king's starting square masks out all its side's rooks,
// a castling rook's square only itself.
inline void updateCastlingRooks(Board* board, Bitboard mask) {
  Bitboard changed = board->castlingRooks & ~mask;
  board->castlingRooks &= mask;
  while (changed) board->hash ^= ZobristCastleKeys[poplsb(&changed)];
}

void applyNormalMove(Board* board, Move move, Undo* undo) {
  const int from = moveFrom(move), to = moveTo(move);
  const int piece = board->squares[from], captured = board->squares[to];
  const int us = pieceColour(piece), type = pieceType(piece);

  // Captures and pawn moves cannot be undone by later play, so they restart the count that also
  // bounds the repetition search.
  board->halfmoveClock = captured == EMPTY && type != PAWN ? board->halfmoveClock + 1 : 0;

  board->pieces[type] ^= bit(from) | bit(to);
  board->colours[us] ^= bit(from) | bit(to);
  // With no capture this toggles the scratch entries of EMPTY, which avoids a branch; revertMove
  // toggles them back.
  board->pieces[pieceType(captured)] ^= bit(to);
  board->colours[pieceColour(captured)] ^= bit(to);

  board->squares[from] = EMPTY;
  board->squares[to] = uint8_t(piece);
  undo->capturedPiece = captured;

  // Both squares count: from covers a king or rook leaving home, to covers a castling rook
  // captured at home.
  updateCastlingRooks(board, board->castlingMasks[from] & board->castlingMasks[to]);

  addScore(board, PSQT[piece][to] - PSQT[piece][from] - PSQT[captured][to]);
  // initZobrist gives EMPTY no keys, so they remain 0 and a quiet move needs no special case.
  board->hash ^= ZobristKeys[piece][from] ^ ZobristKeys[piece][to] ^ ZobristKeys[captured][to] ^ ZobristTurnKey;
  if (type == PAWN || type == KING) board->pawnKingHash ^= ZobristKeys[piece][from] ^ ZobristKeys[piece][to];
  if (pieceType(captured) == PAWN) board->pawnKingHash ^= ZobristKeys[captured][to];

  // An en-passant square only when an enemy pawn stands beside the pushed pawn.
  if (type == PAWN && (from ^ to) == 16) {
    // The XOR is 16 only for a double step: e2-e4 is 12 ^ 28 = 16, while e2-e3 gives 24. The
    // square passed is then 20, e3.
    const int passed = us == WHITE ? from + 8 : from - 8;
    // Our attacks from the passed square are the squares from which enemy pawns could capture onto
    // it. Setting the square without such a pawn would give equal positions different keys and
    // hide repetitions.
    if (pawnAttacks(us, passed) & board->pieces[PAWN] & board->colours[!us]) {
      board->epSquare = passed;
      board->hash ^= ZobristEnpassKeys[fileOf(from)];
    }
  }
}

// The move is stored as the king taking its own rook, so moveTo is the rook's square and not the
// king's destination.
void applyCastleMove(Board* board, Move move, Undo* undo) {
  const int king = moveFrom(move), rook = moveTo(move);
  const int kingTo = castleKingTo(king, rook), rookTo = castleRookTo(king, rook);
  const int us = board->turn;
  const int ourKing = makePiece(KING, us), ourRook = makePiece(ROOK, us);

  board->halfmoveClock++;

  // XOR between the bits, not OR: if the king already stands on its target the two bits cancel and
  // it stays on the board. The same holds for a rook, and for a king and rook that swap squares.
  board->pieces[KING] ^= bit(king) ^ bit(kingTo);
  board->pieces[ROOK] ^= bit(rook) ^ bit(rookTo);
  board->colours[us] ^= bit(king) ^ bit(kingTo) ^ bit(rook) ^ bit(rookTo);

  // Both origins are cleared before either target is written, because a target may be the other
  // piece's origin.
  board->squares[king] = board->squares[rook] = EMPTY;
  board->squares[kingTo] = uint8_t(ourKing);
  board->squares[rookTo] = uint8_t(ourRook);

  // The king's mask alone suffices, as it removes every right of its side, including the rook used
  // here.
  updateCastlingRooks(board, board->castlingMasks[king]);

  addScore(board, PSQT[ourKing][kingTo] - PSQT[ourKing][king] + PSQT[ourRook][rookTo] - PSQT[ourRook][rook]);
  const uint64_t kingKeys = ZobristKeys[ourKing][king] ^ ZobristKeys[ourKing][kingTo];
  board->hash ^= kingKeys ^ ZobristKeys[ourRook][rook] ^ ZobristKeys[ourRook][rookTo] ^ ZobristTurnKey;
  board->pawnKingHash ^= kingKeys;
  undo->capturedPiece = EMPTY;
}

void applyEnpassMove(Board* board, Move move, Undo* undo) {
  // The captured pawn stands beside from, one rank behind to. Flipping bit 3 finds it for both
  // colours: d6 is 43 and gives 35, d5; d3 is 19 and gives 27, d4.
  const int from = moveFrom(move), to = moveTo(move), ep = to ^ 8;
  const int us = board->turn;
  const int ourPawn = makePiece(PAWN, us), theirPawn = makePiece(PAWN, !us);

  board->halfmoveClock = 0;

  board->colours[us] ^= bit(from) | bit(to);
  board->pieces[PAWN] ^= bit(from) | bit(to) | bit(ep);
  board->colours[!us] ^= bit(ep);

  board->squares[from] = EMPTY;
  board->squares[to] = uint8_t(ourPawn);
  board->squares[ep] = EMPTY;
  undo->capturedPiece = theirPawn;

  addScore(board, PSQT[ourPawn][to] - PSQT[ourPawn][from] - PSQT[theirPawn][ep]);
  const uint64_t keys = ZobristKeys[ourPawn][from] ^ ZobristKeys[ourPawn][to] ^ ZobristKeys[theirPawn][ep];
  board->hash ^= keys ^ ZobristTurnKey;
  board->pawnKingHash ^= keys;
}

void applyPromotionMove(Board* board, Move move, Undo* undo) {
  const int from = moveFrom(move), to = moveTo(move);
  const int us = board->turn, captured = board->squares[to];
  const int ourPawn = makePiece(PAWN, us), promoted = makePiece(movePromoType(move), us);

  board->halfmoveClock = 0;

  board->pieces[PAWN] ^= bit(from);
  board->pieces[movePromoType(move)] ^= bit(to);
  board->colours[us] ^= bit(from) | bit(to);
  board->pieces[pieceType(captured)] ^= bit(to);
  board->colours[pieceColour(captured)] ^= bit(to);

  board->squares[from] = EMPTY;
  board->squares[to] = uint8_t(promoted);
  undo->capturedPiece = captured;

  // The pawn leaves a rank without castling rooks, so a right can be lost only by a capture on to.
  updateCastlingRooks(board, board->castlingMasks[to]);

  addScore(board, PSQT[promoted][to] - PSQT[ourPawn][from] - PSQT[captured][to]);
  board->hash ^= ZobristKeys[ourPawn][from] ^ ZobristKeys[promoted][to] ^ ZobristKeys[captured][to] ^ ZobristTurnKey;
  // Only the pawn leaves this key: the new piece is neither pawn nor king, and no pawn can be
  // captured on the last rank.
  board->pawnKingHash ^= ZobristKeys[ourPawn][from];
}

using Applier = void (*)(Board*, Move, Undo*);
// The order must match the move type codes, since applyMove uses the type bits shifted down by 12
// as the index.
constexpr Applier Appliers[4] = {applyNormalMove, applyCastleMove, applyEnpassMove, applyPromotionMove};

// hash, pawnKingHash, checkers and castlingRooks lie together in both records.
constexpr size_t KeyBlockSize = 4 * sizeof(uint64_t);
// The first and last of the four 8-byte fields must be 24 bytes apart, or the block copies in
// applyMove and revertMove would move the wrong data.
static_assert(offsetof(Board, castlingRooks) - offsetof(Board, hash) == 3 * sizeof(uint64_t));
static_assert(offsetof(Undo, castlingRooks) - offsetof(Undo, hash) == 3 * sizeof(uint64_t));

}  // namespace

void applyMove(Board* board, Move move, Undo* undo) {
  std::memcpy(&undo->hash, &board->hash, KeyBlockSize);
  undo->epSquare = board->epSquare;
  undo->halfmoveClock = board->halfmoveClock;
  undo->psqtScore = board->psqtScore;

  // The key stored is that of the position being left, so the current position is never in its own
  // history. The array has no bounds check here; trimHashHistory must leave room before a search.
  board->hashHistory[board->historyLength++] = board->hash;
  board->fullmoveNumber += board->turn;  // BLACK is 1
  // The old en-passant key goes before the handler runs, as the handler may add a new one.
  if (board->epSquare != -1) board->hash ^= ZobristEnpassKeys[fileOf(board->epSquare)];

  Appliers[moveType(move) >> 12](board, move, undo);

  // An unchanged square means the handler set none, so the old one expires. A new square cannot
  // equal the old: White's double steps pass the third rank, Black's the sixth.
  if (board->epSquare == undo->epSquare) board->epSquare = -1;
  // The handlers take turn as the mover, so it flips after them; attackersToKingSquare then
  // examines the king of the side now to move.
  board->turn = !board->turn;
  board->checkers = attackersToKingSquare(board);
}

void revertMove(Board* board, Move move, Undo* undo) {
  std::memcpy(&board->hash, &undo->hash, KeyBlockSize);
  board->epSquare = undo->epSquare;
  board->halfmoveClock = undo->halfmoveClock;
  board->psqtScore = undo->psqtScore;

  board->historyLength--;
  // Flipping first makes us the side that made the move, and as BLACK is 1 only Black's moves
  // lower the move number.
  const int us = board->turn = !board->turn;
  board->fullmoveNumber -= us;

  const int from = moveFrom(move), to = moveTo(move), captured = undo->capturedPiece;
  switch (moveType(move)) {
    case NORMAL_MOVE: {
      // The moved piece is read from its destination, so the board must be exactly as applyMove
      // left it.
      const int piece = board->squares[to];
      board->pieces[pieceType(piece)] ^= bit(from) | bit(to);
      board->colours[us] ^= bit(from) | bit(to);
      board->pieces[pieceType(captured)] ^= bit(to);
      board->colours[pieceColour(captured)] ^= bit(to);
      board->squares[from] = uint8_t(piece);
      board->squares[to] = uint8_t(captured);
      break;
    }
    case CASTLE_MOVE: {
      const int kingTo = castleKingTo(from, to), rookTo = castleRookTo(from, to);
      board->pieces[KING] ^= bit(from) ^ bit(kingTo);
      board->pieces[ROOK] ^= bit(to) ^ bit(rookTo);
      board->colours[us] ^= bit(from) ^ bit(kingTo) ^ bit(to) ^ bit(rookTo);
      // Targets are cleared before the origins are refilled, since the squares may overlap.
      board->squares[kingTo] = board->squares[rookTo] = EMPTY;
      board->squares[from] = uint8_t(makePiece(KING, us));
      board->squares[to] = uint8_t(makePiece(ROOK, us));
      break;
    }
    case ENPASS_MOVE: {
      const int ep = to ^ 8;
      board->colours[us] ^= bit(from) | bit(to);
      board->pieces[PAWN] ^= bit(from) | bit(to) | bit(ep);
      board->colours[!us] ^= bit(ep);
      board->squares[from] = board->squares[to];
      board->squares[to] = EMPTY;
      board->squares[ep] = uint8_t(captured);
      break;
    }
    // Promotions land here. The origin gets a pawn back, not the piece that stands on to.
    default: {
      board->pieces[PAWN] ^= bit(from);
      board->pieces[movePromoType(move)] ^= bit(to);
      board->colours[us] ^= bit(from) | bit(to);
      board->pieces[pieceType(captured)] ^= bit(to);
      board->colours[pieceColour(captured)] ^= bit(to);
      board->squares[from] = uint8_t(makePiece(PAWN, us));
      board->squares[to] = uint8_t(captured);
      break;
    }
  }
}

uint64_t hashAfterMove(const Board* board, Move move) {
  const int from = moveFrom(move), to = moveTo(move);
  const int piece = board->squares[from], captured = board->squares[to];
  uint64_t hash = board->hash ^ ZobristKeys[piece][from] ^ ZobristKeys[piece][to] ^ ZobristKeys[captured][to] ^
                  ZobristTurnKey;
  if (board->epSquare != -1) hash ^= ZobristEnpassKeys[fileOf(board->epSquare)];
  return hash;
}

uint64_t hashAfterNullMove(const Board* board) {
  const uint64_t hash = board->hash ^ ZobristTurnKey;
  return board->epSquare == -1 ? hash : hash ^ ZobristEnpassKeys[fileOf(board->epSquare)];
}

// Saves only what passing changes. Checkers are not recomputed, so the side to move must not be in
// check: the field then stays 0, which is also right for the opponent.
void applyNullMove(Board* board, Undo* undo) {
  undo->hash = board->hash;
  undo->epSquare = board->epSquare;
  undo->halfmoveClock = board->halfmoveClock;

  board->halfmoveClock++;
  board->hashHistory[board->historyLength++] = board->hash;
  board->fullmoveNumber += board->turn;
  board->turn = !board->turn;
  // epSquare must still hold the old square here, because hashAfterNullMove uses it to remove the
  // key.
  board->hash = hashAfterNullMove(board);
  board->epSquare = -1;
}

void revertNullMove(Board* board, Undo* undo) {
  board->hash = undo->hash;
  board->epSquare = undo->epSquare;
  board->halfmoveClock = undo->halfmoveClock;
  board->historyLength--;
  board->turn = !board->turn;
  board->fullmoveNumber -= board->turn;
}

// Returns 1 when the move stands and must later be passed to revert, and 0 when it was illegal and
// has already been taken back.
int apply(Thread* thread, Board* board, Move move) {
  const int height = thread->height;
  thread->playedMoves[height] = move;
#if VELMORAN_NNUE
  recordChangedPieces(board, move, &thread->accumulators[height + 1].changed);
#endif
  if (move == NULL_MOVE) {
    applyNullMove(board, &thread->undoRecords[height]);
    thread->height++;
    return 1;
  }
  // Read before applyMove, which empties the origin square. A null move leaves this entry
  // unwritten.
  thread->movedPieces[height] = pieceType(board->squares[moveFrom(move)]);
  Undo* undo = &thread->undoRecords[height];
  applyMove(board, move, undo);
  // undo->checkers still holds the checkers from before the move, which tell whether the short
  // test along one line is enough.
  if (!madeMoveWasLegal(board, move, undo->checkers)) {
    revertMove(board, move, undo);
    return 0;
  }
  // Height rises only for a kept move, so after an illegal one the next move reuses the same stack
  // slots.
  thread->height++;
  return 1;
}

void revert(Thread* thread, Board* board, Move move) {
  // Decrementing first returns to the slot that apply filled for this move.
  const int height = --thread->height;
  if (move == NULL_MOVE) revertNullMove(board, &thread->undoRecords[height]);
  else revertMove(board, move, &thread->undoRecords[height]);
}

// The clock counts single moves of either side, so 100 means fifty by each.
bool boardDrawnByFiftyMoveRule(const Board* board) { return board->halfmoveClock > 99; }

bool boardDrawnByRepetition(const Board* board, int height) {
  const int length = board->historyLength;
  // Starts two plies back and steps by two, since only those positions have the same side to move.
  // It stops at the last capture or pawn move, beyond which no position can recur.
  for (int i = length - 2, before = 0; i >= 0 && i >= length - board->halfmoveClock; i -= 2) {
    if (board->hashHistory[i] != board->hash) continue;
    // With height counted from the root, one repeat inside the search is enough, while the root
    // and earlier positions need two. At length 20 and height 4 the root is index 16: a match at
    // 18 draws at once, one at 16 only counts.
    if (i > length - height || ++before == 2) return true;
  }
  return false;
}

bool boardDrawnByInsufficientMaterial(const Board* board) {
  const Bitboard white = board->colours[WHITE], black = board->colours[BLACK];
  const Bitboard kings = board->pieces[KING];
  const Bitboard minors = board->pieces[KNIGHT] | board->pieces[BISHOP];
  // One side must have a bare king and no pawn, rook or queen may remain. Then a single minor
  // piece, or two knights without a bishop, counts as a draw; bishop and knight or two bishops do
  // not.
  return !(board->pieces[PAWN] | board->pieces[ROOK] | board->pieces[QUEEN]) &&
         (!(white & ~kings) || !(black & ~kings)) &&
         (!several(minors) || (!board->pieces[BISHOP] && popcount(board->pieces[KNIGHT]) <= 2));
}

bool boardIsDrawn(const Board* board, int height) {
  return boardDrawnByFiftyMoveRule(board) || boardDrawnByRepetition(board, height) ||
         boardDrawnByInsufficientMaterial(board);
}
