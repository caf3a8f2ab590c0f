/*
 * Fills the global lookup tables behind the inline queries of the header. initAttacks must run
 * first, because initMasks reads KingAttacks and calls bishopAttacks and rookAttacks, whose slice
 * pointers are null until then. Inside initMasks the order counts too: the forward rank masks feed
 * the forward file and passed pawn masks, the adjacent files feed the passed pawn masks, and those
 * feed the outpost masks. After both calls nothing here changes the tables again.
 */
#include "board/bitboards.h"

#include <algorithm>
#include <cstdlib>

Bitboard PawnAttacks[2][64];
Bitboard KnightAttacks[64];
Bitboard KingAttacks[64];
Magic RookTable[64];
Magic BishopTable[64];
// The size is the sum of 2^bits over all squares: 4 corners of 4096 entries, 24 other edge squares
// of 2048 and 36 inner squares of 1024 make 102400.
Bitboard RookAttacks[102400];
Bitboard BishopAttacks[5248];
Bitboard DiagonalRays[64];
Bitboard StraightRays[64];

Bitboard BitsBetweenMasks[64][64];
Bitboard AdjacentFilesMasks[8];
Bitboard ForwardRanksMasks[2][8];
Bitboard ForwardFileMasks[2][64];
Bitboard PassedPawnMasks[2][64];
Bitboard OutpostSquareMasks[2][64];
Bitboard OutpostRanksMasks[2];
Bitboard PawnConnectedMasks[2][64];
Bitboard KingAreaMasks[2][64];
int DistanceBetween[64][64];
int KingPawnFileDistance[8][256];

namespace {

constexpr int KnightOffsets[8][2] = {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {2, -1}, {2, 1}};
constexpr int KingOffsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
constexpr int BishopDirections[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
constexpr int RookDirections[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};

// Rank and file are tested apart because square() would wrap: rank 0, file 8 gives 8, which is a2.
bool onBoard(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

Bitboard stepAttacks(int sq, const int (*offsets)[2]) {
  Bitboard attacks = 0;
  for (int i = 0; i < 8; i++) {
    const int r = rankOf(sq) + offsets[i][0], f = fileOf(sq) + offsets[i][1];
    if (onBoard(r, f)) setBit(&attacks, square(r, f));
  }
  return attacks;
}

// Walks the four directions, stopping after the first square that is occupied.
Bitboard slidingAttacks(int sq, Bitboard occupied, const int (*directions)[2]) {
  Bitboard attacks = 0;
  for (int d = 0; d < 4; d++) {
    const int dr = directions[d][0], df = directions[d][1];
    for (int r = rankOf(sq) + dr, f = fileOf(sq) + df; onBoard(r, f); r += dr, f += df) {
      setBit(&attacks, square(r, f));
      if (testBit(occupied, square(r, f))) break;
    }
  }
  return attacks;
}

void initSlider(int sq, Magic* table, const uint64_t* magics, Bitboard* start, const int (*directions)[2]) {
  Magic& e = table[sq];
  e.magic = magics[sq];
  // A piece on the last square of a ray cannot shorten it, so edge squares stay out of the mask
  // unless the slider stands on that edge. A rook on a1 keeps a2-a7 and b1-g1: 12 bits, shift 52,
  // 4096 entries.
  const Bitboard edges = ((Ranks[0] | Ranks[7]) & ~Ranks[rankOf(sq)]) | ((Files[0] | Files[7]) & ~Files[fileOf(sq)]);
  e.mask = slidingAttacks(sq, 0, directions) & ~edges;
  e.shift = 64 - popcount(e.mask);
  // Slices are packed end to end, each starting where the previous square's ends, so squares must
  // be initialised in ascending order.
  e.offset = sq == 0 ? start : table[sq - 1].offset + (1ull << popcount(table[sq - 1].mask));

  Bitboard s = 0;
  do {
    e.offset[sliderIndex(e, s)] = slidingAttacks(sq, s, directions);
    // Steps through every subset of the mask and returns to 0 after the last. For mask 101 the
    // sequence is 000, 001, 100, 101, 000.
    s = (s - e.mask) & e.mask;
  } while (s);
}

}  // namespace

void initAttacks() {
  for (int sq = 0; sq < 64; sq++) {
    const int r = rankOf(sq), f = fileOf(sq);
    PawnAttacks[WHITE][sq] = PawnAttacks[BLACK][sq] = 0;
    for (int df = -1; df <= 1; df += 2) {
      if (onBoard(r + 1, f + df)) setBit(&PawnAttacks[WHITE][sq], square(r + 1, f + df));
      if (onBoard(r - 1, f + df)) setBit(&PawnAttacks[BLACK][sq], square(r - 1, f + df));
    }
  }
  for (int sq = 0; sq < 64; sq++) {
    KnightAttacks[sq] = stepAttacks(sq, KnightOffsets);
    KingAttacks[sq] = stepAttacks(sq, KingOffsets);
  }
  for (int sq = 0; sq < 64; sq++) {
    initSlider(sq, BishopTable, BishopMagics, BishopAttacks, BishopDirections);
    initSlider(sq, RookTable, RookMagics, RookAttacks, RookDirections);
    DiagonalRays[sq] = slidingAttacks(sq, 0, BishopDirections);
    StraightRays[sq] = slidingAttacks(sq, 0, RookDirections);
  }
}

void initMasks() {
  for (int s1 = 0; s1 < 64; s1++)
    for (int s2 = 0; s2 < 64; s2++)
      DistanceBetween[s1][s2] = std::max(std::abs(rankOf(s1) - rankOf(s2)), std::abs(fileOf(s1) - fileOf(s2)));

  for (int f = 0; f < 8; f++)
    for (int m = 0; m < 256; m++) {
      int best = 0;
      // The first file found replaces the initial 0, later ones only lower it; an empty set keeps
      // 0. For f = 4 and files a and h the distances are 4 and 3, so 3 is stored.
      for (int g = 0, found = 0; g < 8; g++)
        if (m >> g & 1) {
          const int d = std::abs(f - g);
          best = found++ ? std::min(best, d) : d;
        }
      KingPawnFileDistance[f][m] = best;
    }

  for (int s1 = 0; s1 < 64; s1++)
    for (int s2 = 0; s2 < 64; s2++) {
      const Bitboard b1 = 1ull << s1, b2 = 1ull << s2;
      // Each slider is blocked by the other square, so the two attack sets share just the squares
      // in between: a1 and d1 give b1 and c1. Adjacent, equal or unaligned squares give 0.
      BitsBetweenMasks[s1][s2] = 0;
      if (testBit(bishopAttacks(s1, 0), s2)) BitsBetweenMasks[s1][s2] = bishopAttacks(s2, b1) & bishopAttacks(s1, b2);
      if (testBit(rookAttacks(s1, 0), s2)) BitsBetweenMasks[s1][s2] = rookAttacks(s2, b1) & rookAttacks(s1, b2);
    }

  for (int sq = 0; sq < 64; sq++) {
    const Bitboard k = KingAttacks[sq], self = 1ull << sq;
    Bitboard area[2] = {k | self | (k << 8), k | self | (k >> 8)};
    for (int c = WHITE; c <= BLACK; c++) {
      if (fileOf(sq) == 0) area[c] |= (area[c] << 1) & ~Files[0];
      if (fileOf(sq) == 7) area[c] |= (area[c] >> 1) & ~Files[7];
      KingAreaMasks[c][sq] = area[c];
    }
  }

  for (int r = 0; r < 8; r++) {
    ForwardRanksMasks[WHITE][r] = ForwardRanksMasks[BLACK][r] = 0;
    for (int i = r; i < 8; i++) ForwardRanksMasks[WHITE][r] |= Ranks[i];
    for (int i = 0; i <= r; i++) ForwardRanksMasks[BLACK][r] |= Ranks[i];
  }

  for (int c = WHITE; c <= BLACK; c++)
    for (int sq = 0; sq < 64; sq++) ForwardFileMasks[c][sq] = Files[fileOf(sq)] & ForwardRanksMasks[c][rankOf(sq)];

  for (int f = 0; f < 8; f++) AdjacentFilesMasks[f] = (f > 0 ? Files[f - 1] : 0) | (f < 7 ? Files[f + 1] : 0);

  for (int sq = 0; sq < 64; sq++) {
    const Bitboard span = Files[fileOf(sq)] | AdjacentFilesMasks[fileOf(sq)];
    // The opponent's forward mask includes the square's own rank, so its complement leaves only
    // ranks strictly ahead: for White on e4, d5-f8.
    PassedPawnMasks[WHITE][sq] = span & ~ForwardRanksMasks[BLACK][rankOf(sq)];
    PassedPawnMasks[BLACK][sq] = span & ~ForwardRanksMasks[WHITE][rankOf(sq)];
  }

  for (int c = WHITE; c <= BLACK; c++)
    for (int sq = 0; sq < 64; sq++) OutpostSquareMasks[c][sq] = PassedPawnMasks[c][sq] & ~Files[fileOf(sq)];

  OutpostRanksMasks[WHITE] = Ranks[3] | Ranks[4] | Ranks[5];
  OutpostRanksMasks[BLACK] = Ranks[2] | Ranks[3] | Ranks[4];

  for (int sq = 0; sq < 64; sq++) {
    PawnConnectedMasks[WHITE][sq] = PawnConnectedMasks[BLACK][sq] = 0;
    // The first and last ranks stay 0, which also keeps sq - 8 and sq + 8 inside the tables.
    if (sq < 8 || sq > 55) continue;
    // Black attacks from sq are the squares whose white pawns defend it; those from one rank
    // higher are its neighbours. For e4: d3, f3, d4 and f4.
    PawnConnectedMasks[WHITE][sq] = PawnAttacks[BLACK][sq] | PawnAttacks[BLACK][sq + 8];
    PawnConnectedMasks[BLACK][sq] = PawnAttacks[WHITE][sq - 8] | PawnAttacks[WHITE][sq];
  }
}
