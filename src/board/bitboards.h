// Squares, bitboard operations, attack tables (magic bitboards) and geometric masks.
#pragma once

#include <bit>

#ifdef __BMI2__
#include <immintrin.h>
#endif

#include "types.h"

// Square 0 is a1, 7 is h1 and 63 is h8, so a shift by 1 moves one file and a shift by 8 one rank.
constexpr Bitboard Files[8] = {0x0101010101010101ull << 0, 0x0101010101010101ull << 1, 0x0101010101010101ull << 2,
                               0x0101010101010101ull << 3, 0x0101010101010101ull << 4, 0x0101010101010101ull << 5,
                               0x0101010101010101ull << 6, 0x0101010101010101ull << 7};
constexpr Bitboard Ranks[8] = {0xFFull << 0,  0xFFull << 8,  0xFFull << 16, 0xFFull << 24,
                               0xFFull << 32, 0xFFull << 40, 0xFFull << 48, 0xFFull << 56};
// The lowest byte is AA, which sets b1, d1, f1 and h1; a1 is dark.
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAull;
constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ull;
// Folds files e-h onto d-a, so that both wings share an index.
constexpr int Mirror[8] = {0, 1, 2, 3, 3, 2, 1, 0};

// Lookup data for one slider square. The entry does not own its attacks: offset points into
// RookAttacks or BishopAttacks, at a slice of 2^popcount(mask) entries.
struct Magic {
  uint64_t magic;
  uint64_t mask;
  // 64 minus the number of mask bits, so that the product's top bits form the index.
  uint64_t shift;
  Bitboard* offset;
};

extern Bitboard PawnAttacks[2][64];
extern Bitboard KnightAttacks[64];
extern Bitboard KingAttacks[64];
extern Magic RookTable[64];
extern Magic BishopTable[64];
extern Bitboard RookAttacks[102400];
extern Bitboard BishopAttacks[5248];
// A bishop's and a rook's attacks on an empty board.
extern Bitboard DiagonalRays[64];
extern Bitboard StraightRays[64];
// Two occupancies of a square may share an index only if their attacks are equal, because
// initSlider overwrites entries without checking for a clash. Replacement multipliers must keep
// this property.
extern const uint64_t RookMagics[64];
extern const uint64_t BishopMagics[64];

extern Bitboard BitsBetweenMasks[64][64];
extern Bitboard AdjacentFilesMasks[8];
extern Bitboard ForwardRanksMasks[2][8];
extern Bitboard ForwardFileMasks[2][64];
extern Bitboard PassedPawnMasks[2][64];
extern Bitboard OutpostSquareMasks[2][64];
extern Bitboard OutpostRanksMasks[2];
extern Bitboard PawnConnectedMasks[2][64];
extern Bitboard KingAreaMasks[2][64];
extern int DistanceBetween[64][64];
extern int KingPawnFileDistance[8][256];

void initAttacks();
void initMasks();

inline int fileOf(int sq) { return sq & 7; }
inline int rankOf(int sq) { return sq >> 3; }
inline int square(int rank, int file) { return rank * 8 + file; }
// Ranks counted from the colour's own side: e7 is rank 6 for White and 1 for Black.
inline int relativeRankOf(int colour, int sq) { return colour == WHITE ? rankOf(sq) : 7 - rankOf(sq); }
inline int relativeSquare(int colour, int sq) { return square(relativeRankOf(colour, sq), fileOf(sq)); }
// Square delta of a pawn's step toward its promotion rank.
inline int forward(int colour) { return colour == WHITE ? 8 : -8; }
// The rank from which the colour's pawns promote with their next step.
inline Bitboard seventhRank(int colour) { return colour == WHITE ? Ranks[6] : Ranks[1]; }
inline int mirrorFile(int file) { return Mirror[file]; }
// An index from 0 to 31 in which mirrored files coincide and each colour sees its own back rank
// first. White's g1 and Black's g8 both give 4 * 0 + 1 = 1.
inline int relativeSquare32(int colour, int sq) { return 4 * relativeRankOf(colour, sq) + mirrorFile(fileOf(sq)); }
inline Bitboard squaresOfMatchingColour(int sq) { return (LIGHT_SQUARES >> sq) & 1 ? LIGHT_SQUARES : DARK_SQUARES; }

inline int popcount(Bitboard b) { return std::popcount(b); }
// Gives 64 for an empty board, which is no valid square, so callers must test for empty first.
inline int getlsb(Bitboard b) { return std::countr_zero(b); }
// Gives -1 for an empty board.
inline int getmsb(Bitboard b) { return 63 - std::countl_zero(b); }
// Clears the lowest set bit and returns its square; loops stop when the board becomes 0.
inline int poplsb(Bitboard* b) {
  int sq = getlsb(*b);
  *b &= *b - 1;
  return sq;
}
// The board must not be empty, since the shift count would then be -1.
inline int popmsb(Bitboard* b) {
  int sq = getmsb(*b);
  *b ^= 1ull << sq;
  return sq;
}
// b & (b - 1) drops the lowest bit, so anything left means at least two: 101000 leaves 100000. An
// empty board gives false.
inline bool several(Bitboard b) { return b & (b - 1); }
inline bool onlyOne(Bitboard b) { return b && !several(b); }
// sq must lie in 0-63, so a square that may be -1 has to be tested before the call.
inline bool testBit(Bitboard b, int sq) { return (b >> sq) & 1; }
inline void setBit(Bitboard* b, int sq) { *b |= 1ull << sq; }
inline void clearBit(Bitboard* b, int sq) { *b &= ~(1ull << sq); }
// The bit furthest along the colour's direction of advance; an empty board gives -1 for White and
// 64 for Black.
inline int frontmost(int colour, Bitboard b) { return colour == WHITE ? getmsb(b) : getlsb(b); }
inline int backmost(int colour, Bitboard b) { return colour == WHITE ? getlsb(b) : getmsb(b); }

inline int distanceBetween(int s1, int s2) { return DistanceBetween[s1][s2]; }
// Folds all ranks onto the lowest byte, leaving one bit for each file that holds a pawn. Pawns on
// a7 and h2 become 10000001, and a king on the e-file then gets distance 3. With no pawns the
// result is 0.
inline int kingPawnFileDistance(Bitboard pawns, int ksq) {
  pawns |= pawns >> 8;
  pawns |= pawns >> 16;
  pawns |= pawns >> 32;
  return KingPawnFileDistance[fileOf(ksq)][pawns & 0xFF];
}

inline Bitboard pawnAttacks(int colour, int sq) { return PawnAttacks[colour][sq]; }
inline Bitboard knightAttacks(int sq) { return KnightAttacks[sq]; }
inline Bitboard kingAttacks(int sq) { return KingAttacks[sq]; }
// A slider's attacks for an occupancy lie at this index of its square's slice. With
// BMI2 the bits under the mask, gathered, are the index (one instruction); without
// it the magic multiplication maps them into the same 2^bits entries.
inline uint64_t magicIndex(const Magic& e, Bitboard occupied) { return ((occupied & e.mask) * e.magic) >> e.shift; }
inline uint64_t sliderIndex(const Magic& e, Bitboard occupied) {
#ifdef __BMI2__
  // Bits outside the mask are ignored here, as they are by the & in magicIndex, so callers can
  // pass the full occupancy.
  return _pext_u64(occupied, e.mask);
#else
  return magicIndex(e, occupied);
#endif
}
// The set includes the first occupied square on each ray whatever its colour, so move generation
// must remove the mover's own pieces.
inline Bitboard bishopAttacks(int sq, Bitboard occupied) {
  const Magic& e = BishopTable[sq];
  return e.offset[sliderIndex(e, occupied)];
}
inline Bitboard rookAttacks(int sq, Bitboard occupied) {
  const Magic& e = RookTable[sq];
  return e.offset[sliderIndex(e, occupied)];
}
inline Bitboard diagonalRays(int sq) { return DiagonalRays[sq]; }
inline Bitboard straightRays(int sq) { return StraightRays[sq]; }
inline Bitboard queenAttacks(int sq, Bitboard occupied) {
  return bishopAttacks(sq, occupied) | rookAttacks(sq, occupied);
}

inline Bitboard bitsBetweenMasks(int s1, int s2) { return BitsBetweenMasks[s1][s2]; }
inline Bitboard adjacentFilesMasks(int file) { return AdjacentFilesMasks[file]; }
// Takes a rank, not a square, and the result includes that rank itself.
inline Bitboard forwardRanksMasks(int colour, int rank) { return ForwardRanksMasks[colour][rank]; }
inline Bitboard forwardFileMasks(int colour, int sq) { return ForwardFileMasks[colour][sq]; }
inline Bitboard passedPawnMasks(int colour, int sq) { return PassedPawnMasks[colour][sq]; }
inline Bitboard pawnConnectedMasks(int colour, int sq) { return PawnConnectedMasks[colour][sq]; }
inline Bitboard outpostSquareMasks(int colour, int sq) { return OutpostSquareMasks[colour][sq]; }
inline Bitboard outpostRanksMasks(int colour) { return OutpostRanksMasks[colour]; }
inline Bitboard kingAreaMasks(int colour, int sq) { return KingAreaMasks[colour][sq]; }
