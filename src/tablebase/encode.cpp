// Index of a piece placement within a sub-table: symmetry reduction, king
// pairs, pawn slices and combinatorial numbering of each group of like pieces.

#include "tablebase/encode.h"

#include <algorithm>
#include <array>

#include "tablebase/registry.h"

namespace {

constexpr int fileOfSq(int sq) { return sq & 7; }
constexpr int rankOfSq(int sq) { return sq >> 3; }
constexpr int edgeDistance(int x) { return x < 7 - x ? x : 7 - x; }

// The sign tells the side of the a1-h8 diagonal: 0 on it, -1 below and 1 above.
constexpr std::array<int8_t, 64> makeOffDiag() {
  std::array<int8_t, 64> t{};
  for (int sq = 0; sq < 64; sq++) {
    int f = fileOfSq(sq), r = rankOfSq(sq);
    t[sq] = f == r ? 0 : f > r ? -1 : 1;
  }
  return t;
}

constexpr std::array<uint8_t, 64> makeFlipDiag() {
  std::array<uint8_t, 64> t{};
  for (int sq = 0; sq < 64; sq++) t[sq] = uint8_t(8 * fileOfSq(sq) + rankOfSq(sq));
  return t;
}

// Folds the board onto ten squares by mirroring files, ranks and the diagonal: e1 folds to d1,
// number 2.
constexpr std::array<uint8_t, 64> makeTriangle() {
  // Off-diagonal squares b1 c1 d1 c2 d2 d3, then the diagonal a1 b2 c3 d4.
  constexpr int files[10] = {1, 2, 3, 2, 3, 3, 0, 1, 2, 3};
  constexpr int ranks[10] = {0, 0, 0, 1, 1, 2, 0, 1, 2, 3};
  std::array<uint8_t, 64> t{};
  for (int sq = 0; sq < 64; sq++) {
    int f = edgeDistance(fileOfSq(sq)), r = edgeDistance(rankOfSq(sq));
    if (f < r) std::swap(f, r);
    for (int i = 0; i < 10; i++)
      if (files[i] == f && ranks[i] == r) t[sq] = uint8_t(i);
  }
  return t;
}

constexpr std::array<uint8_t, 64> makeDiag() {
  std::array<uint8_t, 64> t{};
  for (int sq = 0; sq < 64; sq++) {
    int f = fileOfSq(sq), r = rankOfSq(sq);
    t[sq] = f == r ? uint8_t(r) : f + r == 7 ? uint8_t(8 + r) : 0;
  }
  return t;
}

// Squares below the diagonal get 0 to 27 and must be numbered first, because those above copy the
// number of their mirror image. The diagonal follows with 28 to 35.
constexpr std::array<uint8_t, 64> makeSubDiag() {
  std::array<uint8_t, 64> t{};
  int n = 0;
  for (int sq = 0; sq < 64; sq++)
    if (fileOfSq(sq) > rankOfSq(sq)) t[sq] = uint8_t(n++);
  for (int sq = 0; sq < 64; sq++) {
    int f = fileOfSq(sq), r = rankOfSq(sq);
    if (f < r) t[sq] = t[8 * f + r];
    if (f == r) t[sq] = uint8_t(28 + r);
  }
  return t;
}

constexpr int kingDistance(int a, int b) {
  int df = fileOfSq(a) - fileOfSq(b), dr = rankOfSq(a) - rankOfSq(b);
  df = df < 0 ? -df : df;
  dr = dr < 0 ? -dr : dr;
  return df > dr ? df : dr;
}

using KingPairTable = std::array<std::array<int16_t, 64>, 10>;

// Rows follow the Triangle order of the first king. Touching kings stay at -1, as do second kings
// above the diagonal when the first is on it, since encode flips those away. Pairs with both kings
// on the diagonal are numbered last, from 441 to 461, for 462 in all.
constexpr KingPairTable makeKKIdx() {
  constexpr int firstKing[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
  KingPairTable t{};
  for (auto& row : t) row.fill(-1);
  int n = 0;
  for (int i = 0; i < 10; i++)
    for (int sq = 0; sq < 64; sq++) {
      if (kingDistance(firstKing[i], sq) <= 1) continue;
      if (i >= 6 && fileOfSq(sq) <= rankOfSq(sq)) continue;
      t[i][sq] = int16_t(n++);
    }
  for (int i = 6; i < 10; i++)
    for (int sq = 0; sq < 64; sq += 9)
      if (kingDistance(firstKing[i], sq) > 1) t[i][sq] = int16_t(n++);
  return t;
}

constexpr std::array<uint8_t, 64> makeFlap() {
  std::array<uint8_t, 64> t{};
  for (int sq = 8; sq < 56; sq++) t[sq] = uint8_t(6 * edgeDistance(fileOfSq(sq)) + rankOfSq(sq) - 1);
  return t;
}

// Numbers the pawn squares downwards from the edge files inwards, a2 = 47, h2 = 46, a3 = 45, so
// squares still open to the other leading pawns have lower numbers than the leading pawn's.
constexpr std::array<uint8_t, 64> makePawnTwist() {
  std::array<uint8_t, 64> t{};
  for (int sq = 8; sq < 56; sq++) {
    int f = fileOfSq(sq);
    t[sq] = uint8_t(47 - 2 * (rankOfSq(sq) - 1) - 12 * edgeDistance(f) - (f >= 4));
  }
  return t;
}

constexpr auto OffDiag = makeOffDiag();
constexpr auto FlipDiag = makeFlipDiag();
constexpr auto Triangle = makeTriangle();
constexpr auto Diag = makeDiag();
constexpr auto SubDiag = makeSubDiag();
constexpr KingPairTable KKIdx = makeKKIdx();
constexpr uint8_t FileToFile[8] = {0, 1, 2, 3, 3, 2, 1, 0};
constexpr auto Flap = makeFlap();
constexpr auto PawnTwist = makePawnTwist();

static_assert(KKIdx[0][3] == 0 && KKIdx[6][2] == 339 && KKIdx[6][18] == 441);
static_assert(Flap[8] == 0 && Flap[48] == 5 && Flap[9] == 6 && Flap[51] == 23);
static_assert(PawnTwist[8] == 47 && PawnTwist[11] == 11 && PawnTwist[12] == 10 && PawnTwist[15] == 46);
static_assert(Triangle[0] == 6 && Triangle[1] == 0 && Triangle[4] == 2 && Triangle[7] == 6);

uint64_t Binomial[7][64];
uint64_t PawnIdx[6][24];
uint64_t PawnFactorFile[6][4];

// Number of ways to choose k of n squares, for k of at least 1: k = 2 and n = 62 gives 62 * 61 / 2
// = 1891.
uint64_t binomial_product(int k, int n) {
  uint64_t f = n, l = 1;
  for (int i = 1; i < k; i++) {
    f *= n - i;
    l *= i + 1;
  }
  return f / l;
}

// Squares of earlier groups below sq, which the group's numbering skips.
int countBelow(const int* p, int k, int sq) {
  int n = 0;
  for (int j = 0; j < k; j++) n += p[j] < sq;
  return n;
}

// Numbers a set of like pieces regardless of their order, sorting them in place. With nothing
// placed earlier, squares 3 and 7 give 3 + 21 = 24. Pawns pass a skip of 8 for the first rank they
// cannot use.
uint64_t groupIndex(int* p, int from, int to, int skip) {
  std::sort(p + from, p + to);
  uint64_t s = 0;
  for (int i = from; i < to; i++) s += Binomial[i - from + 1][p[i] - countBelow(p, from, p[i]) - skip];
  return s;
}

// s1 and s2 close the gaps left by squares already taken. The three-piece cases fill consecutive
// ranges according to the first piece off the diagonal: 6 * 63 * 62 = 23436, then 4 * 28 * 62 ends
// at 30380, 4 * 7 * 28 at 31164 and 4 * 7 * 6 at 31332, the factor used in init_enc_info.
uint64_t encodeLeadingPieces(int* p, const TableEntry* e) {
  if (e->twoKingEncoding) return KKIdx[Triangle[p[0]]][p[1]];
  int s1 = p[1] > p[0];
  int s2 = (p[2] > p[0]) + (p[2] > p[1]);
  if (OffDiag[p[0]]) return Triangle[p[0]] * 3906ull + (p[1] - s1) * 62 + (p[2] - s2);
  if (OffDiag[p[1]]) return 23436ull + Diag[p[0]] * 1736 + SubDiag[p[1]] * 62 + (p[2] - s2);
  if (OffDiag[p[2]]) return 30380ull + Diag[p[0]] * 196 + (Diag[p[1]] - s1) * 28 + SubDiag[p[2]];
  return 31164ull + Diag[p[0]] * 42 + (Diag[p[1]] - s1) * 6 + (Diag[p[2]] - s2);
}

}  // namespace

// Must run before init_enc_info and encode, which read these tables.
void build_index_tables() {
  for (int k = 0; k < 7; k++)
    for (int n = 0; n < 64; n++) {
      uint64_t f = 1, l = 1;
      for (int i = 0; i < k; i++) {
        f *= uint64_t(n > i ? n - i : 0);
        l *= i + 1;
      }
      Binomial[k][n] = f / l;
    }
  for (int k = 0; k < 6; k++) {
    uint64_t s = 0;
    for (int j = 0; j < 24; j++) {
      PawnIdx[k][j] = s;
      // With the leading pawn on this square, the k others take squares of lower PawnTwist. The
      // sum restarts after six ranks because each file has its own sub-table.
      s += Binomial[k][PawnTwist[8 * (1 + j % 6) + j / 6]];
      if ((j + 1) % 6 == 0) {
        PawnFactorFile[k][j / 6] = s;
        s = 0;
      }
    }
  }
}

// Returns the number of indices in the sub-table, or 0 when an order number is never reached and a
// group would have no factor.
uint64_t init_enc_info(EncodingInfo* ei, const TableEntry* e, const uint8_t* record, int shift, int t,
                       bool pawnEncoding) {
  const int n = e->pieceCount;
  const int morePawns = pawnEncoding && e->pawnCounts[1] > 0;
  for (int i = 0; i < n; i++) {
    ei->slotPiece[i] = (record[i + 1 + morePawns] >> shift) & 15;
    ei->groupSize[i] = 0;
  }
  const int order = (record[0] >> shift) & 15;
  const int order2 = morePawns ? (record[1] >> shift) & 15 : 15;

  int k = ei->groupSize[0] = pawnEncoding ? e->pawnCounts[0] : e->twoKingEncoding ? 2 : 3;
  if (morePawns) {
    ei->groupSize[k] = e->pawnCounts[1];
    k += e->pawnCounts[1];
  }
  // groupSize is set only at the first slot of each group, where encode looks it up.
  for (int i = k; i < n; i += ei->groupSize[i]) {
    int j = i;
    while (j < n && ei->slotPiece[j] == ei->slotPiece[i]) j++;
    ei->groupSize[i] = uint8_t(j - i);
  }

  bool leadingSet = false, otherPawnsSet = !morePawns;
  uint64_t f = 1;
  // Each group's factor is the product of the sizes of the groups handled before it. With two
  // leading kings at order 0 and one pair, the kings get factor 1, the pair gets 462, and the
  // total is 462 * 1891 = 873642.
  for (int i = 0, squaresLeft = 64 - k; k < n || i == order || i == order2; i++) {
    if (i == order) {
      ei->factor[0] = f;
      f *= pawnEncoding ? PawnFactorFile[ei->groupSize[0] - 1][t] : e->twoKingEncoding ? 462 : 31332;
      leadingSet = true;
    } else if (i == order2) {
      ei->factor[ei->groupSize[0]] = f;
      f *= binomial_product(ei->groupSize[ei->groupSize[0]], 48 - ei->groupSize[0]);
      otherPawnsSet = true;
    } else {
      ei->factor[k] = f;
      f *= binomial_product(ei->groupSize[k], squaresLeft);
      squaresLeft -= ei->groupSize[k];
      k += ei->groupSize[k];
    }
  }
  return leadingSet && otherPawnsSet ? f : 0;
}

// Moves the leading pawn with the lowest Flap to slot 0, as encode expects, and returns its slice.
// With pawns on b2 (6) and a7 (5), a7 leads and the slice is 0.
int leading_pawn(int* p, const TableEntry* e) {
  for (int i = 1; i < e->pawnCounts[0]; i++)
    if (Flap[p[0]] > Flap[p[i]]) std::swap(p[0], p[i]);
  return FileToFile[p[0] & 7];
}

// p must list the squares in the slot order of ei; it is mirrored and reordered in place.
uint64_t encode(int* p, const EncodingInfo* ei, const TableEntry* e, bool pawnEncoding) {
  const int n = e->pieceCount;
  uint64_t idx;
  int k;

  if (!pawnEncoding) {
    if (p[0] & 4)
      for (int i = 0; i < n; i++) p[i] ^= 7;
    if (p[0] & 32)
      for (int i = 0; i < n; i++) p[i] ^= 56;
    int i = 0;
    while (i < n && OffDiag[p[i]] == 0) i++;
    // The first piece off the diagonal decides the flip, but only within the leading group; beyond
    // it the leading tables need none.
    if (i < (e->twoKingEncoding ? 2 : 3) && OffDiag[p[i]] > 0)
      for (int j = 0; j < n; j++) p[j] = FlipDiag[p[j]];
    idx = encodeLeadingPieces(p, e) * ei->factor[0];
    k = e->twoKingEncoding ? 2 : 3;
  } else {
    // Pawns allow only the left-right mirror, since ranks are not interchangeable for them.
    if (p[0] & 4)
      for (int i = 0; i < n; i++) p[i] ^= 7;
    k = e->pawnCounts[0];
    // Descending PawnTwist order gives each set of remaining leading pawns a single index.
    for (int i = 1; i < k; i++)
      for (int j = i + 1; j < k; j++)
        if (PawnTwist[p[i]] < PawnTwist[p[j]]) std::swap(p[i], p[j]);
    idx = PawnIdx[k - 1][Flap[p[0]]];
    for (int i = 1; i < k; i++) idx += Binomial[k - i][PawnTwist[p[i]]];
    idx *= ei->factor[0];
    if (e->pawnCounts[1] > 0) {
      int t = k + e->pawnCounts[1];
      idx += groupIndex(p, k, t, 8) * ei->factor[k];
      k = t;
    }
  }

  while (k < n) {
    int t = k + ei->groupSize[k];
    idx += groupIndex(p, k, t, 0) * ei->factor[k];
    k = t;
  }
  return idx;
}
