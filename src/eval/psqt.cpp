/*
 * Builds the table that gives each piece on each square its material and positional worth as one
 * packed score. At compile time, fixed entries are merged with the tunable ones from psqt_open.h,
 * and the merged tables are unrolled into the exported arrays. At run time initEval adds the piece
 * values and writes White's rows and Black's negated mirror into PSQT. It has to run before PSQT
 * is read, since the table holds only zeros until then.
 */
#include "eval/psqt.h"

#include "board/bitboards.h"
#include "eval/psqt_open.h"

// A const at namespace scope is local to its source file by default; the extern declarations in
// psqt.h are what make these values and the arrays below visible elsewhere.
const int PawnValue = S(82, 144);
const int KnightValue = S(426, 475);
const int BishopValue = S(441, 510);
const int RookValue = S(627, 803);
const int QueenValue = S(1292, 1623);
// Each side has exactly one king, so a value here would cancel out.
const int KingValue = S(0, 0);

int PSQT[32][64];

namespace {

// Entries marked X are open: tuning fills them from psqt_open.h.
constexpr int X = int(0x80000000u);

// A function cannot return a plain array, so the struct carries it out of complete.
struct Table {
  int v[64];
};

// A fixed entry wins over the open one. X has the same bits as S(0, -32768), so no real entry may
// take that score.
constexpr Table complete(const Table& given, const int (&open)[64]) {
  Table t{};
  for (int sq = 0; sq < 64; sq++) t.v[sq] = given.v[sq] == X ? open[sq] : given.v[sq];
  return t;
}

// Rows from a1..h1 (top line) up to a8..h8 (bottom line), laid out as boards.
// clang-format off
constexpr Table PawnGiven = {{
    S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0),
    S(-13,   7), S( -4,   0), S(  1,   4), S(  6,   1), S(  3,  10), S( -9,   4), S( -9,   3), S(-16,   7),
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    S(-33, -70), S(-66,  -9), S(-16, -22), S( 65, -23), S( 41, -18), S( 39, -14), S(-47,   4), S(-62, -51),
    S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0), S(  0,   0),
}};

constexpr Table KnightGiven = {{
    S( -31, -38), S(-6, -24), S( -20, -22), S(-16,  -1), S(-11,  -1), S( -22, -19), S(  -8, -20), S( -41, -30),
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    S(-167,  -5), S(-91, 12), S(-117,  41), S(-38,  17), S(-18,  19), S(-105,  48), S(-119,  24), S(-165, -17),
}};

// Only a1 and a8 are fixed here, and likewise for rooks and queens; h1 and h8 do not mirror them
// but come from the open table.
constexpr Table BishopGiven = {{
    S(  5, -21), X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    S(-66,  18), X, X, X, X, X, X, X,
}};

constexpr Table RookGiven = {{
    S(-26,  -1), X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    S( 33,  55), X, X, X, X, X, X, X,
}};

constexpr Table QueenGiven = {{
    S( 20, -34), X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    S(  8,  43), X, X, X, X, X, X, X,
}};

constexpr Table KingGiven = {{
    S( 87, -77), S(67, -49), S(  4,  -7), S( -9, -26), S(-10, -27), S( -8,  -1), S(57, -50), S( 79, -82),
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    X, X, X, X, X, X, X, X,
    S(-16,-153), S(49, -94), S(-21, -73), S(-19, -32), S(-51, -55), S(-42, -62), S(53, -93), S(-58,-133),
}};
// clang-format on

constexpr Table PawnFilled = complete(PawnGiven, PawnOpen);
constexpr Table KnightFilled = complete(KnightGiven, KnightOpen);
constexpr Table BishopFilled = complete(BishopGiven, BishopOpen);
constexpr Table RookFilled = complete(RookGiven, RookOpen);
constexpr Table QueenFilled = complete(QueenGiven, QueenOpen);
constexpr Table KingFilled = complete(KingGiven, KingOpen);

}  // namespace

// The exported tables are plain arrays; spell out the 64 entries of each.
#define PSQT_RANK(t, r)                                                                                       \
  t.v[8 * r], t.v[8 * r + 1], t.v[8 * r + 2], t.v[8 * r + 3], t.v[8 * r + 4], t.v[8 * r + 5], t.v[8 * r + 6], \
      t.v[8 * r + 7]
// The rank numbers are passed as bare literals because PSQT_RANK multiplies its argument without
// brackets.
#define PSQT_ENTRIES(t)                                                                                 \
  PSQT_RANK(t, 0), PSQT_RANK(t, 1), PSQT_RANK(t, 2), PSQT_RANK(t, 3), PSQT_RANK(t, 4), PSQT_RANK(t, 5), \
      PSQT_RANK(t, 6), PSQT_RANK(t, 7)

const int PawnPSQT[64] = {PSQT_ENTRIES(PawnFilled)};
const int KnightPSQT[64] = {PSQT_ENTRIES(KnightFilled)};
const int BishopPSQT[64] = {PSQT_ENTRIES(BishopFilled)};
const int RookPSQT[64] = {PSQT_ENTRIES(RookFilled)};
const int QueenPSQT[64] = {PSQT_ENTRIES(QueenFilled)};
const int KingPSQT[64] = {PSQT_ENTRIES(KingFilled)};

#undef PSQT_ENTRIES
#undef PSQT_RANK

void initEval() {
  // Both arrays are indexed by piece type, so their order has to match the constants from PAWN to
  // KING.
  const int values[6] = {PawnValue, KnightValue, BishopValue, RookValue, QueenValue, KingValue};
  const int* tables[6] = {PawnPSQT, KnightPSQT, BishopPSQT, RookPSQT, QueenPSQT, KingPSQT};
  for (int type = PAWN; type <= KING; type++)
    for (int sq = 0; sq < 64; sq++) {
      PSQT[makePiece(type, WHITE)][sq] = values[type] + tables[type][sq];
      // sq ^ 56 flips the rank and keeps the file: a black pawn on e7 (52) reads e2 (12). Negating
      // the packed sum negates both halves, so S(82, 144) + S(3, 10) becomes S(-85, -154).
      PSQT[makePiece(type, BLACK)][sq] = -(values[type] + tables[type][sq ^ 56]);
    }
}
