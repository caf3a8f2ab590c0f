/*
 * Turns a position into move lists with bitboards, and tests, prints and counts moves. Both
 * generators sort the mover's pieces into sets, narrow the target squares when there is a check,
 * and hand each set to small builders that write moves and return the advanced list pointer. Their
 * output is pseudo-legal: it may leave the king attacked, so a caller has to make each move, ask
 * moveWasLegal and revert it, as genAllLegalMoves and perft do. Noisy and quiet moves do not
 * overlap, so appending one list to the other gives no duplicates.
 */
#include "board/movegen.h"

namespace {

constexpr Bitboard PromotionRanks = 0xFF000000000000FFull;
constexpr Bitboard MiddleRanks = 0x00FFFFFFFFFFFF00ull;
// A sideways pawn shift can wrap round the board edge: a white pawn on a2 (8) shifted by 7 lands
// on h2 (15). These masks drop such squares.
constexpr Bitboard NotAFile = 0xFEFEFEFEFEFEFEFEull;
constexpr Bitboard NotHFile = 0x7F7F7F7F7F7F7F7Full;

// Square deltas of a pawn's left and right captures.
inline int leftward(int colour) { return colour == WHITE ? 7 : -7; }
inline int rightward(int colour) { return colour == WHITE ? 9 : -9; }

// The set holds destinations only, so the origin is found by going back delta: a white push to 28
// with delta 8 came from 20, a black one with delta -8 from 36.
Move* buildPawnMoves(Move* list, Bitboard attacks, int delta) {
  while (attacks) {
    const int sq = poplsb(&attacks);
    *list++ = makeMove(sq - delta, sq, NORMAL_MOVE);
  }
  return list;
}

Move* buildPawnPromotions(Move* list, Bitboard attacks, int delta) {
  while (attacks) {
    const int sq = poplsb(&attacks);
    *list++ = makeMove(sq - delta, sq, PROMOTION_MOVE | PROMOTE_TO_QUEEN);
    *list++ = makeMove(sq - delta, sq, PROMOTION_MOVE | PROMOTE_TO_ROOK);
    *list++ = makeMove(sq - delta, sq, PROMOTION_MOVE | PROMOTE_TO_BISHOP);
    *list++ = makeMove(sq - delta, sq, PROMOTION_MOVE | PROMOTE_TO_KNIGHT);
  }
  return list;
}

// Here the set holds origins, all sharing one destination. With no attackers epSquare is not used,
// so -1 may be passed.
Move* buildEnpassMoves(Move* list, Bitboard attackers, int epSquare) {
  while (attackers) *list++ = makeMove(poplsb(&attackers), epSquare, ENPASS_MOVE);
  return list;
}

Move* buildNormalMoves(Move* list, Bitboard targets, int from) {
  while (targets) *list++ = makeMove(from, poplsb(&targets), NORMAL_MOVE);
  return list;
}

template <Bitboard (*Attacks)(int)>
Move* buildJumperMoves(Move* list, Bitboard pieces, Bitboard targets) {
  while (pieces) {
    const int sq = poplsb(&pieces);
    list = buildNormalMoves(list, Attacks(sq) & targets, sq);
  }
  return list;
}

// Queens go through this twice, once with the bishops and once with the rooks; the two line sets
// share no square, so no move is repeated.
template <Bitboard (*Attacks)(int, Bitboard)>
Move* buildSliderMoves(Move* list, Bitboard pieces, Bitboard targets, Bitboard occupied) {
  while (pieces) {
    const int sq = poplsb(&pieces);
    list = buildNormalMoves(list, Attacks(sq, occupied) & targets, sq);
  }
  return list;
}

struct Sides {
  Bitboard us, them, occupied;
  Bitboard pawns, knights, diagonals, straights, kings;
};

Sides sidesOf(const Board* board) {
  Sides s;
  s.us = board->colours[board->turn];
  s.them = board->colours[!board->turn];
  s.occupied = s.us | s.them;
  s.pawns = s.us & board->pieces[PAWN];
  s.knights = s.us & board->pieces[KNIGHT];
  s.diagonals = s.us & (board->pieces[BISHOP] | board->pieces[QUEEN]);
  s.straights = s.us & (board->pieces[ROOK] | board->pieces[QUEEN]);
  s.kings = s.us & board->pieces[KING];
  return s;
}

// The squares the king passes over, and those the king and rook end on, must be free
// of every piece but these two; the squares passed over must not be attacked.
bool castlePathIsClear(const Board* board, int king, int rook, Bitboard occupied) {
  const int kingTo = castleKingTo(king, rook), rookTo = castleRookTo(king, rook);
  // The end squares are added by hand. For a king on e1 (4) and a rook on h1 (7) they are 6 and 5,
  // and the path is f1 and g1.
  const Bitboard path = bitsBetweenMasks(king, kingTo) | bitsBetweenMasks(rook, rookTo) | (1ull << kingTo) |
                        (1ull << rookTo);
  if (path & occupied & ~((1ull << king) | (1ull << rook))) return false;
  // The king's final square is not tested for attack here; that is left to the moveWasLegal test
  // after the move is made.
  for (Bitboard between = bitsBetweenMasks(king, kingTo); between;)
    if (squareIsAttacked(board, board->turn, poplsb(&between))) return false;
  return true;
}

}  // namespace

Bitboard pawnAdvance(Bitboard pawns, Bitboard occupied, int colour) {
  return ~occupied & (colour == WHITE ? pawns << 8 : pawns >> 8);
}

// Left is the mover's own left: towards the a-file for White, towards the h-file for Black, hence
// the different masks.
Bitboard pawnLeftAttacks(Bitboard pawns, Bitboard targets, int colour) {
  return targets & (colour == WHITE ? (pawns << 7) & NotHFile : (pawns >> 7) & NotAFile);
}

Bitboard pawnRightAttacks(Bitboard pawns, Bitboard targets, int colour) {
  return targets & (colour == WHITE ? (pawns << 9) & NotAFile : (pawns >> 9) & NotHFile);
}

// Pawn attacks are symmetric: the pawns that can capture on epSquare stand where an enemy pawn on
// that square would attack. The -1 for no square must be caught before the lookup.
Bitboard pawnEnpassCaptures(Bitboard pawns, int epSquare, int colour) {
  return epSquare == -1 ? 0 : pawnAttacks(!colour, epSquare) & pawns;
}

// Writes captures, en passant and all promotions, including those by a plain push, and returns how
// many. The moves buffer must have room, as no bound is checked.
int genAllNoisyMoves(const Board* board, Move* moves) {
  const Sides s = sidesOf(board);
  const int turn = board->turn;
  Move* list = moves;

  // Against two checkers only a king move can help, so the other pieces are skipped.
  if (several(board->checkers)) return int(buildJumperMoves<kingAttacks>(list, s.kings, s.them) - moves);

  // In single check a piece other than the king can only capture the checker. The king keeps all
  // enemy pieces as targets, since it may step out of check by taking another one.
  const Bitboard targets = board->checkers ? board->checkers : s.them;

  list = buildEnpassMoves(list, pawnEnpassCaptures(s.pawns, board->epSquare, turn), board->epSquare);
  // MiddleRanks keeps captures on the last rank out of here, as they are written below as
  // promotions.
  list = buildPawnMoves(list, pawnLeftAttacks(s.pawns, targets & MiddleRanks, turn), leftward(turn));
  list = buildPawnMoves(list, pawnRightAttacks(s.pawns, targets & MiddleRanks, turn), rightward(turn));
  // Most positions have no pawn one step from promoting.
  if (const Bitboard promoting = s.pawns & seventhRank(turn)) {
    // Promotions use the full enemy and occupied sets, not targets, so in check some of them may
    // leave the check standing and fall to the later legality test.
    list = buildPawnPromotions(list, pawnAdvance(promoting, s.occupied, turn), forward(turn));
    list = buildPawnPromotions(list, pawnLeftAttacks(promoting, s.them, turn), leftward(turn));
    list = buildPawnPromotions(list, pawnRightAttacks(promoting, s.them, turn), rightward(turn));
  }
  list = buildJumperMoves<knightAttacks>(list, s.knights, targets);
  list = buildSliderMoves<bishopAttacks>(list, s.diagonals, targets, s.occupied);
  list = buildSliderMoves<rookAttacks>(list, s.straights, targets, s.occupied);
  list = buildJumperMoves<kingAttacks>(list, s.kings, s.them);
  return int(list - moves);
}

int genAllQuietMoves(const Board* board, Move* moves) {
  const Sides s = sidesOf(board);
  const int turn = board->turn;
  const Bitboard empty = ~s.occupied;
  Move* list = moves;

  if (several(board->checkers)) return int(buildJumperMoves<kingAttacks>(list, s.kings, empty) - moves);

  const int king = getlsb(s.kings);
  // In single check a quiet move by another piece must land between king and checker to block.
  const Bitboard targets = board->checkers ? bitsBetweenMasks(king, getlsb(board->checkers)) : empty;

  // Not yet cut down to targets: in check, a single push may fail to block while the double push
  // through the same square does.
  const Bitboard pushes = pawnAdvance(s.pawns, s.occupied, turn) & MiddleRanks;
  const Bitboard thirdRank = turn == WHITE ? Ranks[2] : Ranks[5];
  // Only a pawn that has just reached its third rank can have started on its second. From e2 (12)
  // the push gives 20, which must be empty, and then 28.
  const Bitboard doublePushes = pawnAdvance(pushes & thirdRank, s.occupied, turn) & targets;

  list = buildPawnMoves(list, pushes & targets, forward(turn));
  list = buildPawnMoves(list, doublePushes, 2 * forward(turn));
  list = buildJumperMoves<knightAttacks>(list, s.knights, targets);
  list = buildSliderMoves<bishopAttacks>(list, s.diagonals, targets, s.occupied);
  list = buildSliderMoves<rookAttacks>(list, s.straights, targets, s.occupied);
  list = buildJumperMoves<kingAttacks>(list, s.kings, empty);

  // Castling out of check is illegal. The castling rights are kept as rook squares, and the move's
  // destination is the rook's own square.
  if (!board->checkers)
    for (Bitboard rooks = board->castlingRooks & s.us; rooks;) {
      const int rook = poplsb(&rooks);
      if (castlePathIsClear(board, king, rook, s.occupied)) *list++ = makeMove(king, rook, CASTLE_MOVE);
    }
  return int(list - moves);
}

// The board is changed during the loop but restored after each move, so one Undo is enough.
int genAllLegalMoves(Board* board, Move* moves) {
  Move pseudo[MAX_MOVES];
  Undo undo;
  int size = genAllNoisyMoves(board, pseudo);
  size += genAllQuietMoves(board, pseudo + size);
  int found = 0;
  for (int i = 0; i < size; i++) {
    applyMove(board, pseudo[i], &undo);
    if (moveWasLegal(board)) moves[found++] = pseudo[i];
    revertMove(board, pseudo[i], &undo);
  }
  return found;
}

// Takes any 16-bit value and applies the piece rules to it. Apart from castling it ignores checks,
// so it can accept moves the generators leave out when in check; moveWasLegal is still needed.
bool moveIsPseudoLegal(const Board* board, Move move) {
  const int from = moveFrom(move), to = moveTo(move), type = moveType(move);
  const int piece = board->squares[from], turn = board->turn;
  const Bitboard us = board->colours[turn], them = board->colours[!turn];
  const Bitboard occupied = us | them;

  // NULL_MOVE would otherwise decode as an ordinary move from 11 to 0.
  if (move == NONE_MOVE || move == NULL_MOVE) return false;
  if (pieceColour(piece) != turn) return false;
  // PROMOTION_MOVE (0x3000) contains the CASTLE_MOVE bit (0x1000), so promotion bits pass here for
  // both types. A castling move carrying them fails the exact comparison in the king case.
  if (movePromoPiece(move) && (!(type & CASTLE_MOVE) || pieceType(piece) == KNIGHT)) return false;

  switch (pieceType(piece)) {
    case KNIGHT: return type == NORMAL_MOVE && testBit(KnightAttacks[from] & ~us, to);
    case BISHOP: return type == NORMAL_MOVE && testBit(bishopAttacks(from, occupied) & ~us, to);
    case ROOK: return type == NORMAL_MOVE && testBit(rookAttacks(from, occupied) & ~us, to);
    case QUEEN: return type == NORMAL_MOVE && testBit(queenAttacks(from, occupied) & ~us, to);
    case KING:
      if (type == NORMAL_MOVE) return testBit(KingAttacks[from] & ~us, to);
      if (type != CASTLE_MOVE || board->checkers || !testBit(board->castlingRooks & us, to)) return false;
      return move == makeMove(from, to, CASTLE_MOVE) && castlePathIsClear(board, from, to, occupied);
    default: break;
  }

  // Pawns.
  if (type == CASTLE_MOVE) return false;
  // An epSquare of -1 can never match, as the destination is 0 to 63.
  if (type == ENPASS_MOVE) return to == board->epSquare && testBit(pawnAttacks(turn, from), to);

  const int step = from + forward(turn);
  Bitboard reachable = pawnAttacks(turn, from) & them;
  if (!testBit(occupied, step)) {
    reachable |= 1ull << step;
    const int twoStep = step + forward(turn);
    // The rank test comes before the occupancy test because two steps from the seventh rank would
    // leave the board.
    if (type == NORMAL_MOVE && relativeRankOf(turn, from) == 1 && !testBit(occupied, twoStep))
      reachable |= 1ull << twoStep;
  }
  // The type must agree with the rank: 52 to 60 by a white pawn is accepted as a promotion but
  // refused as a normal move.
  return testBit(reachable & (type == PROMOTION_MOVE ? PromotionRanks : MiddleRanks), to);
}

// Castling is excluded because its destination holds the mover's own rook. The ENPASS_MOVE bit
// (0x2000) is also set in PROMOTION_MOVE, so promotions without a capture count as tactical too.
bool moveIsTactical(const Board* board, Move move) {
  return (board->squares[moveTo(move)] != EMPTY && moveType(move) != CASTLE_MOVE) || (move & ENPASS_MOVE);
}

// Needs room for six characters: four for the squares, one for a promotion and the terminator.
// Without chess960, castling from e1 with the rook on h1 prints as e1g1.
void moveToString(Move move, char* str, int chess960) {
  const int from = moveFrom(move);
  int to = moveTo(move);
  if (moveType(move) == CASTLE_MOVE && !chess960) to = castleKingTo(from, to);
  str[0] = char('a' + fileOf(from));
  str[1] = char('1' + rankOf(from));
  str[2] = char('a' + fileOf(to));
  str[3] = char('1' + rankOf(to));
  str[4] = '\0';
  if (moveType(move) == PROMOTION_MOVE) {
    // The index runs from 1 to 4, so p and k are never picked; the queen bits 0xC000 give 4, which
    // is q.
    str[4] = "pnbrqk"[movePromoType(move)];
    str[5] = '\0';
  }
}

namespace {

// The side to move's pieces that alone stand between its king and an enemy slider.
Bitboard pinnedPieces(const Board* board, int king) {
  const Bitboard us = board->colours[board->turn], them = board->colours[!board->turn];
  const Bitboard occupied = us | them;
  Bitboard snipers = them & ((straightRays(king) & (board->pieces[ROOK] | board->pieces[QUEEN])) |
                             (diagonalRays(king) & (board->pieces[BISHOP] | board->pieces[QUEEN])));
  Bitboard pinned = 0;
  while (snipers) {
    const Bitboard between = bitsBetweenMasks(king, poplsb(&snipers)) & occupied;
    // With two or more pieces in between, moving one does not open the line; a lone enemy piece is
    // no pin either.
    if (onlyOne(between) && (between & us)) pinned |= between;
  }
  return pinned;
}

bool legalAfterMaking(Board* board, Move move) {
  Undo undo;
  applyMove(board, move, &undo);
  const bool legal = moveWasLegal(board);
  revertMove(board, move, &undo);
  return legal;
}

// The legal moves among pseudo-legal ones, out of check. A piece other than the king
// stays legal unless it is pinned and leaves the line of the pin; king moves and en
// passant (which may uncover a rank) are made and tested.
uint64_t countLegalOutOfCheck(Board* board, const Move* moves, int size) {
  const int king = getlsb(board->pieces[KING] & board->colours[board->turn]);
  // Suppose the king is on e1, a pinned rook on e4 and the enemy rook on e8. Moving to e6 leaves
  // e4 between king and destination, and moving to e2 lands between king and e4, so both count; d4
  // meets neither test and does not.
  const Bitboard pinned = pinnedPieces(board, king);
  uint64_t found = 0;
  for (int i = 0; i < size; i++) {
    const int from = moveFrom(moves[i]), to = moveTo(moves[i]);
    if (from == king || moveType(moves[i]) == ENPASS_MOVE) found += legalAfterMaking(board, moves[i]);
    else
      found += !testBit(pinned, from) || testBit(bitsBetweenMasks(king, to), from) ||
               testBit(bitsBetweenMasks(king, from), to);
  }
  return found;
}

}  // namespace

// The last ply is counted without making its moves where legality can be seen directly.
uint64_t perft(Board* board, int depth) {
  if (depth == 0) return 1;
  Move moves[MAX_MOVES];
  int size = genAllNoisyMoves(board, moves);
  size += genAllQuietMoves(board, moves + size);
  // The shortcut needs a position out of check, since it looks at pins alone and would count moves
  // that leave an existing check unanswered.
  if (depth == 1 && !board->checkers) return countLegalOutOfCheck(board, moves, size);

  uint64_t found = 0;
  Undo undo;
  for (int i = 0; i < size; i++) {
    applyMove(board, moves[i], &undo);
    // At depth 1 in check the move still has to be made, but the recursive call is saved.
    if (moveWasLegal(board)) found += depth == 1 ? 1 : perft(board, depth - 1);
    revertMove(board, moves[i], &undo);
  }
  return found;
}
