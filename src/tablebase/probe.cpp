// WDL and DTZ probes on the prober's own position record, with the small move
// generator they need, and the root move choice from the DTZ tables.

#include "tablebase/probe.h"

#include <bit>

#include "board/bitboards.h"
#include "board/board.h"
#include "tablebase/tablebase.h"

namespace {

// Answers win/draw/loss (WDL) and distance-to-zeroing (DTZ) questions by joining a table lookup
// with small searches over captures and pawn moves. tb_probe_root calls probe_dtz, which calls
// probe_wdl, which tries captures through probe_ab; they reach the files through probe_table.
// Moves are generated without regard to king safety, and quorvex_do_move both plays and tests one
// on a fresh copy, so nothing is ever undone. The shared success value steers the callers: 0 is
// failure, 1 a plain answer, 2 an answer where a capture is the best move, and -1 a DTZ table
// stored for the other side to move.
constexpr int WdlToDtz[5] = {-1, -101, 0, 101, 1};

uint64_t sideToMove(const TbPosition* pos) { return pos->turn ? pos->white : pos->black; }
uint64_t sideWaiting(const TbPosition* pos) { return pos->turn ? pos->black : pos->white; }
int moverColour(const TbPosition* pos) { return pos->turn ? WHITE : BLACK; }

// The target takes bits 0-5, the origin bits 6-11 and the promotion code bits 12-14: 12 to 28
// packs as 28 + 12 * 64 = 796.
TbMove makeTbMove(int from, int to, int promotes) { return TbMove(to | from << 6 | promotes << 12); }

TbMove* addTargets(TbMove* list, int from, uint64_t targets) {
  while (targets) *list++ = makeTbMove(from, poplsb(&targets), 0);
  return list;
}

// Queen, knight, rook, bishop for a move to the last rank.
TbMove* addPawnMove(TbMove* list, int from, int to) {
  // Both end ranks are tested without asking the colour, because a pawn can only arrive on its own
  // far rank.
  if (to < 8 || to >= 56) {
    for (int promotes : {1, 4, 2, 3}) *list++ = makeTbMove(from, to, promotes);
  } else {
    *list++ = makeTbMove(from, to, 0);
  }
  return list;
}

// Writes moves that may leave the king attacked and returns the new end of the list. With
// capturesOnly set, quiet promotions are left out, while en passant and capturing promotions stay
// in.
TbMove* generate(const TbPosition* pos, TbMove* list, bool capturesOnly) {
  const uint64_t us = sideToMove(pos), them = sideWaiting(pos), occupied = us | them;
  const uint64_t targets = capturesOnly ? them : ~us;
  const int colour = moverColour(pos);

  for (uint64_t b = us & pos->kings; b;) {
    int sq = poplsb(&b);
    list = addTargets(list, sq, KingAttacks[sq] & targets);
  }
  // Queens are visited here for their straight lines and again in the bishop loop for their
  // diagonals.
  for (uint64_t b = us & (pos->queens | pos->rooks); b;) {
    int sq = poplsb(&b);
    list = addTargets(list, sq, rookAttacks(sq, occupied) & targets);
  }
  for (uint64_t b = us & (pos->queens | pos->bishops); b;) {
    int sq = poplsb(&b);
    list = addTargets(list, sq, bishopAttacks(sq, occupied) & targets);
  }
  for (uint64_t b = us & pos->knights; b;) {
    int sq = poplsb(&b);
    list = addTargets(list, sq, KnightAttacks[sq] & targets);
  }
  for (uint64_t b = us & pos->pawns; b;) {
    int sq = poplsb(&b);
    // Zero means no en passant square, which works because square 0 can never be one. The target
    // is empty, so the capture loop below would miss this move.
    if (pos->ep && testBit(pawnAttacks(colour, sq), pos->ep)) *list++ = makeTbMove(sq, pos->ep, 0);
    if (!capturesOnly) {
      int push = pos->turn ? sq + 8 : sq - 8;
      // The double step is nested inside this test, so a pawn cannot jump over a piece in front of
      // it.
      if (!testBit(occupied, push)) {
        list = addPawnMove(list, sq, push);
        int dbl = pos->turn ? sq + 16 : sq - 16;
        if (rankOf(sq) == (pos->turn ? 1 : 6) && !testBit(occupied, dbl)) list = addPawnMove(list, sq, dbl);
      }
    }
    for (uint64_t caps = pawnAttacks(colour, sq) & them; caps;) list = addPawnMove(list, sq, poplsb(&caps));
  }
  return list;
}

// The king of colour `mover` (pieces m) is attacked by the pieces o.
bool kingAttacked(const TbPosition* pos, uint64_t m, uint64_t o, int mover, bool kingsCount) {
  // The mover must have a king on the board, since its square starts each test below.
  const int k = getlsb(pos->kings & m);
  const uint64_t occupied = m | o;
  // Looks outward from the king: a knight placed on k would hit exactly the knights that hit k.
  // For pawns the mover's own direction is used, which yields the squares from which enemy pawns
  // attack.
  return (kingsCount && (KingAttacks[k] & pos->kings & o)) ||
         (rookAttacks(k, occupied) & (pos->queens | pos->rooks) & o) ||
         (bishopAttacks(k, occupied) & (pos->queens | pos->bishops) & o) || (KnightAttacks[k] & pos->knights & o) ||
         (pawnAttacks(mover, k) & pos->pawns & o);
}

// Stops at the first legal move. Skipping en passant lets probe_wdl ask whether the position would
// be stalemate without that right.
bool anyLegalMove(const TbPosition* pos, bool exceptEnPassant) {
  TbMove moves[TB_MAX_MOVES];
  TbMove* end = quorvex_gen_moves(pos, moves);
  for (TbMove* m = moves; m < end; m++) {
    TbPosition after;
    if (exceptEnPassant && quorvex_is_en_passant(pos, *m)) continue;
    if (quorvex_do_move(&after, pos, *m)) return true;
  }
  return false;
}

}  // namespace

// Kings are not counted, so bare kings give key 0, a case probe_table answers without a file.
uint64_t quorvex_calc_key(const TbPosition* pos, int mirror) {
  int counts[16] = {};
  const uint64_t byType[5] = {pos->pawns, pos->knights, pos->bishops, pos->rooks, pos->queens};
  for (int t = 0; t < 5; t++) {
    counts[1 + t] = std::popcount(byType[t] & pos->white);
    counts[9 + t] = std::popcount(byType[t] & pos->black);
  }
  return quorvex_calc_key_from_pcs(counts, mirror);
}

TbMove* quorvex_gen_captures(const TbPosition* pos, TbMove* list) { return generate(pos, list, true); }
TbMove* quorvex_gen_moves(const TbPosition* pos, TbMove* list) { return generate(pos, list, false); }

TbMove* quorvex_gen_legal(const TbPosition* pos, TbMove* list) {
  TbMove moves[TB_MAX_MOVES];
  TbMove* end = quorvex_gen_moves(pos, moves);
  for (TbMove* m = moves; m < end; m++) {
    TbPosition after;
    if (quorvex_do_move(&after, pos, *m)) *list++ = *m;
  }
  return list;
}

// Returns false when the mover's king is left attacked; out is filled in even then. The two
// positions must be different objects, because pos is still read after out has changed.
bool quorvex_do_move(TbPosition* out, const TbPosition* pos, TbMove move) {
  const int from = quorvex_move_from(move), to = quorvex_move_to(move), promotes = quorvex_move_promotes(move);
  const uint64_t fromBB = 1ull << from, toBB = 1ull << to;
  const bool pawnMove = pos->pawns & fromBB;
  const bool capture = (pos->white | pos->black) & toBB;

  *out = *pos;
  out->turn = !pos->turn;
  out->ep = 0;
  uint64_t* boards[8] = {&out->white, &out->black,   &out->kings,   &out->queens,
                         &out->rooks, &out->bishops, &out->knights, &out->pawns};
  // Clearing both squares on each board removes a captured piece along with the mover. Membership
  // has to be read before the clearing, or the mover would be lost.
  for (uint64_t* b : boards) {
    bool moved = *b & fromBB;
    *b &= ~(fromBB | toBB);
    if (moved) *b |= toBB;
  }

  if (promotes) {
    // The loop above carried the pawn to the target, so it is swapped for the chosen piece here.
    out->pawns &= ~toBB;
    uint64_t* promoted[5] = {nullptr, &out->queens, &out->rooks, &out->bishops, &out->knights};
    *promoted[promotes] |= toBB;
    out->halfmoveClock = 0;
  } else if (pawnMove) {
    out->halfmoveClock = 0;
    // Only a double step differs by exactly 16 under XOR, as 12 ^ 28 does; a single step such as
    // 12 to 20 gives 24. The passed square is recorded only if an enemy pawn attacks it.
    if ((from ^ to) == 16) {
      int passed = pos->turn ? from + 8 : from - 8;
      if (pawnAttacks(moverColour(pos), passed) & pos->pawns & sideWaiting(pos)) out->ep = uint8_t(passed);
    } else if (to == pos->ep) {
      // The captured pawn stands one rank behind the target: White landing on 43 removes the pawn
      // on 35.
      uint64_t taken = 1ull << (pos->turn ? to - 8 : to + 8);
      out->white &= ~taken;
      out->black &= ~taken;
      out->pawns &= ~taken;
    }
  } else {
    out->halfmoveClock = capture ? 0 : uint8_t(pos->halfmoveClock + 1);
  }

  const uint64_t m = pos->turn ? out->white : out->black;
  const uint64_t o = pos->turn ? out->black : out->white;
  // Adjacent kings count as an attack here, since the generator lets a king step next to the other
  // one.
  return !kingAttacked(out, m, o, moverColour(pos), true);
}

bool quorvex_is_check(const TbPosition* pos) {
  return kingAttacked(pos, sideToMove(pos), sideWaiting(pos), moverColour(pos), false);
}

bool quorvex_is_mate(const TbPosition* pos) { return quorvex_is_check(pos) && !anyLegalMove(pos, false); }

bool quorvex_is_en_passant(const TbPosition* pos, TbMove move) {
  return (pos->pawns & sideToMove(pos) & (1ull << quorvex_move_from(move))) && pos->ep &&
         quorvex_move_to(move) == pos->ep;
}

// En passant needs its own test because its target square is empty.
bool quorvex_is_capture(const TbPosition* pos, TbMove move) {
  return (sideWaiting(pos) & (1ull << quorvex_move_to(move))) || quorvex_is_en_passant(pos, move);
}

bool quorvex_is_pawn_move(const TbPosition* pos, TbMove move) {
  return pos->pawns & sideToMove(pos) & (1ull << quorvex_move_from(move));
}

// Looks up one position without searching: it finds the entry by material, lists the squares in
// the table's piece order, then encodes and decodes. WDL results run from -2 to 2, and s matters
// only for the DTZ conversion.
int probe_table(const TbPosition* pos, int s, int* success, int kind) {
  const uint64_t key = quorvex_calc_key(pos, 0);
  if (kind == WDL && key == 0) return 0;

  const int slot = hash_find(key);
  TableEntry* e = slot < 0 ? nullptr : tbHash[slot].entry.load(std::memory_order_acquire);
  if (!e || (kind == DTZ && !e->hasDtz)) {
    *success = 0;
    return 0;
  }
  // A key that differs from the entry's own means the colours are swapped relative to the file
  // name.
  const bool flipForName = key != e->materialKey;
  e = ensure_loaded(slot, kind, flipForName, pos);
  if (!e) {
    *success = 0;
    return 0;
  }

  bool flip, bside;
  if (!e->symmetric) {
    // flip makes Black play the file's first side, and bside says that the second side is to move.
    // With White to move and flip set, White plays the second side, so bside is true.
    flip = key != e->materialKey;
    bside = pos->turn == flip;
  } else {
    // With equal material one side to move is enough: the side to move always plays the first
    // side.
    flip = !pos->turn;
    bside = false;
  }

  EncodingInfo* ei = first_ei(e, kind);
  // XOR with 56 turns the board upside down, so swapped pawns advance in the table's direction: 12
  // becomes 52.
  const int mirror = e->hasPawns && flip ? 56 : 0;
  int p[TB_PIECES];
  const uint64_t byType[7] = {0, pos->pawns, pos->knights, pos->bishops, pos->rooks, pos->queens, pos->kings};
  auto collect = [&](const EncodingInfo* sub, int from, int to) {
    for (int i = from; i < to;) {
      const int c = sub->slotPiece[i];
      uint64_t b = byType[c & 7] & ((c < 8) != flip ? pos->white : pos->black);
      // Refuses a slot whose piece is absent or whose group would run past the piece count, which
      // keeps writes inside p.
      if (!b || i + std::popcount(b) > e->pieceCount) return false;
      while (b) p[i++] = poplsb(&b) ^ mirror;
    }
    return true;
  };

  int t = 0;
  const EncodingInfo* sub;
  if (!e->hasPawns) {
    sub = kind == WDL ? &ei[bside] : &ei[0];
  } else {
    // The leading pawns come first, because their placement selects the slice t and thereby the
    // encoding for the remaining pieces.
    if (!collect(&ei[0], 0, e->pawnCounts[0])) {
      *success = 0;
      return 0;
    }
    t = leading_pawn(p, e);
    sub = kind == WDL ? &ei[t + 4 * bside] : &ei[t];
  }
  // Bit 0 of the flags tells which side to move the DTZ slice holds. The -1 makes probe_dtz search
  // one ply instead.
  if (kind == DTZ && (*dtz_flags(e, t) & 1) != bside && !e->symmetric) {
    *success = -1;
    return 0;
  }
  const uint8_t* w = nullptr;
  if (sub->decoder && collect(sub, e->hasPawns ? e->pawnCounts[0] : 0, e->pieceCount))
    w = decode_value(sub->decoder, encode(p, sub, e, e->hasPawns));
  if (!w) {
    *success = 0;
    return 0;
  }
  if (kind == WDL) return w[0] - 2;
  // The stored DTZ value has 12 bits: a full low byte and the low four bits of the second byte.
  const int plies = dtz_to_plies(e, t, s, w[0] | (w[1] & 15) << 8);
  if (plies < 0) *success = 0;
  return plies;
}

// Takes the best of the captures and the table value within an alpha-beta window. The captures are
// searched because the stored value is not relied on where one does better.
int probe_ab(const TbPosition* pos, int alpha, int beta, int* success) {
  TbMove moves[TB_MAX_CAPTURES];
  TbMove* end = quorvex_gen_captures(pos, moves);
  for (TbMove* m = moves; m < end; m++) {
    TbPosition after;
    if (!quorvex_is_capture(pos, *m) || !quorvex_do_move(&after, pos, *m)) continue;
    int v = -probe_ab(&after, -beta, -alpha, success);
    if (*success == 0) return 0;
    if (v > alpha) {
      if (v >= beta) return v;
      alpha = v;
    }
  }
  int v = probe_table(pos, 0, success, WDL);
  return alpha > v ? alpha : v;
}

int probe_wdl(const TbPosition* pos, int* success) {
  *success = 1;
  // -3 lies below the lowest real value, -2, so it marks that no such capture was found.
  int bestCap = -3, bestEp = -3;

  TbMove moves[TB_MAX_CAPTURES];
  TbMove* end = quorvex_gen_captures(pos, moves);
  for (TbMove* m = moves; m < end; m++) {
    TbPosition after;
    if (!quorvex_is_capture(pos, *m) || !quorvex_do_move(&after, pos, *m)) continue;
    int v = -probe_ab(&after, -2, -bestCap, success);
    if (*success == 0) return 0;
    if (v > bestCap) {
      if (v == 2) {
        *success = 2;
        return 2;
      }
      // En passant scores are kept apart, because the table value takes no account of that right.
      if (quorvex_is_en_passant(pos, *m)) bestEp = bestEp > v ? bestEp : v;
      else bestCap = v;
    }
  }

  int v = probe_table(pos, 0, success, WDL);
  if (*success == 0) return 0;

  if (bestEp > bestCap) {
    // En passant beats both the table and the other captures, so it is the best move.
    if (bestEp > v) {
      *success = 2;
      return bestEp;
    }
    bestCap = bestEp;
  }
  // On a tie the capture's value is returned, but success becomes 2 only for a winning capture; a
  // drawing or losing one leaves it at 1.
  if (bestCap >= v) {
    *success = 1 + (bestCap > 0);
    return bestCap;
  }
  // The table's draw may be a stalemate that exists only without the en passant right. If no other
  // move is legal and there is no check, the capture is forced and its value counts, even a losing
  // one.
  if (bestEp > -3 && v == 0 && !anyLegalMove(pos, true) && !quorvex_is_check(pos)) {
    *success = 2;
    return bestEp;
  }
  return v;
}

int probe_dtz(const TbPosition* pos, int* success) {
  const int wdl = probe_wdl(pos, success);
  if (*success == 0 || wdl == 0) return 0;
  // The capture resets the counter, so no distance is needed: 2 maps to 1, and 1 maps to 101, past
  // the limit of 100 in resultCode.
  if (*success == 2) return WdlToDtz[wdl + 2];

  TbMove moves[TB_MAX_MOVES];
  TbMove* end = moves;
  if (wdl > 0) {
    end = quorvex_gen_legal(pos, moves);
    for (TbMove* m = moves; m < end; m++) {
      // A quiet pawn move also resets the counter, so one that keeps the win gives the shortest
      // distance at once.
      if (!quorvex_is_pawn_move(pos, *m) || quorvex_is_capture(pos, *m)) continue;
      TbPosition after;
      quorvex_do_move(&after, pos, *m);
      int v = -probe_wdl(&after, success);
      if (*success == 0) return 0;
      if (v == wdl) return WdlToDtz[wdl + 2];
    }
  }

  int dtz = probe_table(pos, wdl, success, DTZ);
  // The stored count is added away from zero: a win with dtz 6 gives 7, a cursed loss with dtz 6
  // gives -107.
  if (*success >= 0) return wdl > 0 ? WdlToDtz[wdl + 2] + dtz : WdlToDtz[wdl + 2] - dtz;

  // The table holds the other side to move: search one ply.
  int best;
  if (wdl > 0) {
    best = 2147483647;
  } else {
    // A losing side starts from the value of an immediate zeroing move, so captures and pawn moves
    // can be skipped below; if mated, it keeps -1.
    best = WdlToDtz[wdl + 2];
    end = quorvex_gen_moves(pos, moves);
  }
  for (TbMove* m = moves; m < end; m++) {
    TbPosition after;
    if (quorvex_is_capture(pos, *m) || quorvex_is_pawn_move(pos, *m) || !quorvex_do_move(&after, pos, *m)) continue;
    int v = -probe_dtz(&after, success);
    // Mate ends the game at once, so it must not be counted as one ply more than the reply's
    // distance.
    if (v == 1 && quorvex_is_mate(&after)) best = 1;
    else if (wdl > 0) {
      if (v > 0 && v + 1 < best) best = v + 1;
    } else if (v - 1 < best) {
      best = v - 1;
    }
    if (*success == 0) return 0;
  }
  // A won position without a winning quiet move means the tables disagree.
  if (best == 2147483647) *success = 0;
  return best;
}

TbPosition tb_position_from_board(const Board* board, bool keepClock) {
  TbPosition pos;
  pos.white = board->colours[WHITE];
  pos.black = board->colours[BLACK];
  pos.kings = board->pieces[KING];
  pos.queens = board->pieces[QUEEN];
  pos.rooks = board->pieces[ROOK];
  pos.bishops = board->pieces[BISHOP];
  pos.knights = board->pieces[KNIGHT];
  pos.pawns = board->pieces[PAWN];
  // A count beyond the 8-bit field saturates rather than wrapping to a fresh count.
  pos.halfmoveClock = keepClock ? uint8_t(board->halfmoveClock > 255 ? 255 : board->halfmoveClock) : 0;
  // A negative square on the board becomes 0, this record's sign for no en passant.
  pos.ep = board->epSquare < 0 ? 0 : uint8_t(board->epSquare);
  pos.turn = board->turn == WHITE;
  return pos;
}

unsigned tb_probe_wdl(uint64_t white, uint64_t black, uint64_t kings, uint64_t queens, uint64_t rooks, uint64_t bishops,
                      uint64_t knights, uint64_t pawns, unsigned ep, bool turn) {
  TbPosition pos{white, black, kings, queens, rooks, bishops, knights, pawns, 0, uint8_t(ep), turn};
  int success;
  int v = probe_wdl(&pos, &success);
  return success ? unsigned(v + 2) : TB_PROBE_FAILED;
}

namespace {

// Adds the plies already counted: a win in 40 with 60 played is still a win, with 61 it is cursed.
unsigned resultCode(int v, unsigned r) {
  if (v > 0) return v + r <= 100 ? WDL_WIN : WDL_CURSED_WIN;
  if (v < 0) return -int64_t(v) + r <= 100 ? WDL_LOSS : WDL_BLESSED_LOSS;
  return WDL_DRAW;
}

// Packs the fields that the TB_RESULT accessors read. The distance loses its sign, which the WDL
// code carries, and is capped at 4095 to fit 12 bits.
unsigned resultWord(const TbPosition* pos, TbMove m, int v, unsigned r) {
  unsigned dtz = v < 0 ? 0u - unsigned(v) : unsigned(v);
  return resultCode(v, r) | unsigned(quorvex_move_to(m)) << 4 | unsigned(quorvex_move_from(m)) << 10 |
         unsigned(quorvex_move_promotes(m)) << 16 | unsigned(quorvex_is_en_passant(pos, m)) << 19 |
         (dtz > 0xFFF ? 0xFFF : dtz) << 20;
}

}  // namespace

// Scores each legal move, writes one word for each into results, and returns the word of the
// chosen move. The array needs room for one more word than there are legal moves.
unsigned tb_probe_root(uint64_t white, uint64_t black, uint64_t kings, uint64_t queens, uint64_t rooks,
                       uint64_t bishops, uint64_t knights, uint64_t pawns, unsigned rule50, unsigned ep, bool turn,
                       unsigned* results) {
  TbPosition pos{white, black, kings, queens, rooks, bishops, knights, pawns, uint8_t(rule50), uint8_t(ep), turn};
  const unsigned r = pos.halfmoveClock;
  int success;
  const int dtz = probe_dtz(&pos, &success);
  if (!success) return TB_PROBE_FAILED;

  TbMove moves[TB_MAX_MOVES];
  const int n = int(quorvex_gen_moves(&pos, moves) - moves);
  if (n == 0) {
    results[0] = TB_PROBE_FAILED;
    return TB_PROBE_FAILED;
  }

  constexpr int ILLEGAL = 32767;
  int scores[TB_MAX_MOVES];
  int numDraws = 0, numResults = 0;
  for (int i = 0; i < n; i++) {
    TbPosition after;
    if (!quorvex_do_move(&after, &pos, moves[i])) {
      scores[i] = ILLEGAL;
      continue;
    }
    int v;
    if (dtz > 0 && quorvex_is_mate(&after)) {
      v = 1;
    } else if (after.halfmoveClock != 0) {
      v = -probe_dtz(&after, &success);
      // One ply is added away from zero for the move itself: 5 becomes 6, -5 becomes -6, and a
      // draw stays 0.
      v += (v > 0) - (v < 0);
    } else {
      // The move reset the counter, so its win/draw/loss value alone fixes the score.
      v = WdlToDtz[-probe_wdl(&after, &success) + 2];
    }
    numDraws += v == 0;
    if (!success) return TB_PROBE_FAILED;
    scores[i] = v;
    results[numResults++] = resultWord(&pos, moves[i], v, r);
  }
  results[numResults] = TB_PROBE_FAILED;

  int chosen = -1;
  if (dtz > 0) {
    for (int i = 0; i < n; i++)
      if (scores[i] != ILLEGAL && scores[i] > 0 && (chosen < 0 || scores[i] < scores[chosen])) chosen = i;
  } else if (dtz < 0) {
    // The lowest negative score holds out longest, so -101 is preferred to -9.
    for (int i = 0; i < n; i++)
      if (scores[i] != ILLEGAL && scores[i] < 0 && (chosen < 0 || scores[i] < scores[chosen])) chosen = i;
  } else if (numDraws > 0) {
    // The material key picks among the drawing moves, so the same position gets the same choice.
    int pick = int(quorvex_calc_key(&pos, !turn) % unsigned(numDraws));
    for (int i = 0; i < n && chosen < 0; i++)
      if (scores[i] == 0 && pick-- == 0) chosen = i;
  }
  // Nothing was chosen, as in checkmate or stalemate, where each generated move is illegal.
  if (chosen < 0) return TB_PROBE_FAILED;
  return resultWord(&pos, moves[chosen], dtz, r);
}
