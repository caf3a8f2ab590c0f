// Values of single evaluation terms in small positions, worked out by hand.
#include "eval_fixture.h"

namespace {

using TermField = int (TermScores::*)[2];

// One position with one term of one colour to check. The term is a pointer to a member array of
// TermScores, so a single test body can serve all the terms.
struct TermCase {
  const char* name;
  const char* fen;
  TermField term;
  int colour;
  // A packed score, compared as a whole, so the midgame and endgame halves must both match.
  int expected;
};

// Expected values are sums of packed parts, and a factor scales both halves: 5 * S(-4, -2) is
// (-20, -10). In the passer rows both kings are four steps from e5, which gives the two factors of
// 4. King danger is squared and divided by 720 for the midgame and divided by 20 for the endgame,
// in whole numbers: (243, 251) costs 59049 / 720 = 82 and 251 / 20 = 12, so with S(11, 8) the row
// expects (-71, -4).
const TermCase TermCases[] = {
    // The pawn rows name the weight each pawn draws: [supported][relative rank] of a
    // candidate, [file] of an isolated pawn, [tradeable][file] of a stacked one.
    {"candidate passer", "4k3/8/3p4/4P3/8/8/8/4K3 w - - 0 1", &TermScores::pawns, WHITE, PawnCandidatePasser[0][4]},
    {"candidate passer, defended and connected", "4k3/8/3p4/4P3/3P4/8/8/4K3 w - - 0 1", &TermScores::pawns, WHITE,
     PawnCandidatePasser[1][4] + PawnConnected32[relativeSquare32(WHITE, square(4, 4))]},
    {"stacked passers, isolated", "4k3/8/8/8/2P5/8/2P5/4K3 w - - 0 1", &TermScores::pawns, WHITE,
     2 * (PawnIsolated[2] + PawnStacked[0][2])},
    {"stacked, stopper off the file", "4k3/8/1p6/8/2P5/8/2P5/4K3 w - - 0 1", &TermScores::pawns, WHITE,
     2 * (PawnIsolated[2] + PawnStacked[1][2])},
    // d4 is a candidate and backward on a file without enemy pawns; e4, passed, is connected to it.
    {"backward with a phalanx neighbour", "4k3/8/2p5/8/3PP3/8/8/4K3 w - - 0 1", &TermScores::pawns, WHITE,
     PawnBackwards[1][3] + PawnCandidatePasser[1][3] + PawnConnected32[relativeSquare32(WHITE, square(3, 4))]},
    {"knight outpost on the edge, defended", "4k3/8/N7/1P6/8/8/8/4K3 w - - 0 1", &TermScores::knights, WHITE,
     S(21, -3) + S(6, 15) + S(-9, -6)},
    {"knight outpost in the centre", "4k3/8/8/3N4/8/8/8/4K3 w - - 0 1", &TermScores::knights, WHITE,
     S(12, -32) + S(43, 17)},
    // An e7 pawn could still drive the knight away: no outpost, one square fewer.
    {"knight no outpost, enemy pawn can attack", "4k3/4p3/8/3N4/8/8/8/4K3 w - - 0 1", &TermScores::knights, WHITE,
     S(30, 37)},
    {"bishop through own queen, long diagonal", "4k3/8/8/8/3Q4/8/1B6/4K3 w - - 0 1", &TermScores::bishops, WHITE,
     S(27, 48) + S(26, 20)},
    {"bishop, one centre square through the pawns", "4k3/8/8/8/3P4/2B5/8/4K3 w - - 0 1", &TermScores::bishops, WHITE,
     S(17, 35)},
    {"bishop, long diagonal past a pawn on f6", "4k3/8/5p2/8/8/2B5/8/4K3 w - - 0 1", &TermScores::bishops, WHITE,
     S(19, 39) + S(26, 20)},
    {"queen never looks through its own bishop", "4k3/8/8/8/8/8/1B6/Q3K3 w - - 0 1", &TermScores::queens, WHITE,
     S(17, 55)},
    {"rook through own queen, open file", "7k/8/8/8/8/Q7/8/R3K3 w - - 0 1", &TermScores::rooks, WHITE,
     S(11, 64) + S(34, 8)},
    {"rook on the seventh", "6k1/4R3/8/8/8/8/8/4K3 w - - 0 1", &TermScores::rooks, WHITE,
     S(37, 60) + S(34, 8) + S(-1, 42)},
    {"rook on the seventh, king in front", "8/4R3/6k1/8/8/8/8/4K3 w - - 0 1", &TermScores::rooks, WHITE,
     S(37, 60) + S(34, 8)},
    {"passer on an attacked square", "k7/2b5/8/4P3/8/8/8/4K3 w - - 0 1", &TermScores::passed, WHITE,
     S(8, 89) + 4 * S(6, -19) + 4 * S(0, 25)},
    {"passer with a safe path", "k7/8/8/4P3/8/8/8/4K2b w - - 0 1", &TermScores::passed, WHITE,
     S(8, 89) + 4 * S(6, -19) + 4 * S(0, 25) + S(-49, 57)},
    {"passer with an attacked stop square", "k7/8/r7/4P3/8/8/8/4K3 w - - 0 1", &TermScores::passed, WHITE,
     S(8, 65) + 4 * S(6, -19) + 4 * S(0, 25)},
    {"two passers on one file", "k7/8/8/4P3/8/4P3/8/4K3 w - - 0 1", &TermScores::passed, WHITE,
     S(-40, 35) + S(8, 89) + 4 * S(6, -19) + 4 * S(0, 25) + S(-49, 57)},
    {"knight attacked by pawn and bishop", "4k3/8/1b6/4p3/3N4/8/8/4K3 w - - 0 1", &TermScores::threats, WHITE,
     S(-55, -83) + S(-25, -45)},
    {"queen attacked by the king", "4k3/4Q3/8/8/8/8/8/4K3 b - - 0 1", &TermScores::threats, WHITE, S(-50, -7)},
    {"pawn push threat", "4k3/8/8/3n4/8/8/4P3/4K3 w - - 0 1", &TermScores::threats, WHITE, S(15, 32)},
    // The d8 rook sees through d7: d2-d6 are hit twice by Black and once by White.
    {"squares the enemy controls", "3r3k/3r4/8/8/8/8/8/3R3K w - - 0 1", &TermScores::space, WHITE, 5 * S(-4, -2)},
    {"centre control in the start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     &TermScores::space, WHITE, 4 * S(3, 0)},
    {"one attacker without a queen: no danger", "4k3/8/8/8/8/4n3/5PPP/6K1 w - - 0 1", &TermScores::kings, WHITE,
     S(11, 8)},
    // Danger (243, 251): knight weight, 2 * attack value, 2 weak squares, a safe queen check on a1,
    // shelter (2, 3) and the adjustment.
    {"knight behind a pawn, own king square outside the mobility area", "4k3/8/8/8/3p4/3N4/8/4K3 w - - 0 1",
     &TermScores::knights, WHITE, S(3, 28) + S(30, 37)},
    // c1 and d4 are both dark: one rammed pawn on the c1 bishop's colour; c4 is guarded by d5.
    {"bishop pair and a rammed pawn", "4k3/8/8/3p4/3P4/8/8/2B1KB2 w - - 0 1", &TermScores::bishops, WHITE,
     S(22, 88) + S(-8, -17) + S(19, 39) + S(17, 35)},
    {"queen pinned to a rook behind a pawn", "3rk3/8/8/8/3P4/8/8/3QK3 w - - 0 1", &TermScores::queens, WHITE,
     S(23, 57) + S(-22, -13)},
    {"queen lined up with a bishop behind a knight", "4k3/8/8/8/b7/1N6/8/3QK3 w - - 0 1", &TermScores::queens, WHITE,
     S(24, 62) + S(-22, -13)},
    {"an enemy queen behind the pawn is no pin", "3qk3/8/8/8/3P4/8/8/3QK3 w - - 0 1", &TermScores::queens, WHITE,
     S(23, 57)},
    {"pawn attacked and not defended", "4r1k1/8/8/8/4P3/8/8/K7 w - - 0 1", &TermScores::threats, WHITE, S(-11, -38)},
    {"knight attacked by a rook, undefended", "4k3/8/8/8/1r1N4/8/8/4K3 w - - 0 1", &TermScores::threats, WHITE,
     S(-30, -55)},
    // The king defends d4 once and the knight attacks it once: also overloaded.
    {"rook attacked by a knight", "4k3/8/8/5n2/3R4/4K3/8/8 w - - 0 1", &TermScores::threats, WHITE,
     S(-48, -28) + S(-7, -16)},
    // Danger (226, 252): knight weight, one attacked square (scaled 9 * 1 / 9), a safe queen check
    // on a1, a safe knight check on e2 (f3 is pawn-guarded), shelter (2, 3) and the adjustment.
    {"safe knight and queen checks", "4k3/q7/8/8/3n4/8/5PPP/6K1 w - - 0 1", &TermScores::kings, WHITE,
     S(11, 8) + S(-(226 * 226) / 720, -(252 / 20))},
    {"one attacker with a queen: danger", "4k3/q7/8/8/8/4n3/5PPP/6K1 w - - 0 1", &TermScores::kings, WHITE,
     S(11, 8) + S(-(243 * 243) / 720, -(251 / 20))},
};

// EvalTest supplies the thread and terms(), and WithParamInterface supplies the row through
// GetParam().
class TermTest : public EvalTest, public ::testing::WithParamInterface<TermCase> {};

TEST_P(TermTest, MatchesHandValue) {
  const TermCase& c = GetParam();
  // Runs the whole sequence of terms although one value is checked, because they share the
  // EvalInfo.
  TermScores t = terms(c.fen);
  // The parentheses are needed: without them [c.colour] would bind to c.term before the member is
  // selected.
  EXPECT_EQ(Packed{(t.*c.term)[c.colour]}, Packed{c.expected}) << c.name << ": " << c.fen;
}

// Instances are numbered by their place in the table, so inserting a row renumbers those after it;
// the name in the failure message identifies a row for certain.
INSTANTIATE_TEST_SUITE_P(Terms, TermTest, ::testing::ValuesIn(TermCases));

TEST_F(EvalTest, PassedPawnsAreCollected) {
  struct Case {
    const char* fen;
    // Bit numbers are rank * 8 + file, with a1 as 0: c2 is bit 10 and c4 bit 26. In the second row
    // the b6 pawn guards c5 and so stops both c pawns. In the third, c6 stops d4 but is two files
    // from e4. The last row shows passers of both colours in one set, a7 (48) and h2 (15).
    Bitboard passed;
  } cases[] = {
      {"4k3/8/8/8/2P5/8/2P5/4K3 w - - 0 1", (1ull << 10) | (1ull << 26)},
      {"4k3/8/1p6/8/2P5/8/2P5/4K3 w - - 0 1", 0},
      {"4k3/8/2p5/8/3PP3/8/8/4K3 w - - 0 1", 1ull << 28},
      {"4k3/p7/8/8/8/8/7P/4K3 w - - 0 1", (1ull << 48) | (1ull << 15)},
  };
  for (const Case& c : cases) EXPECT_EQ(terms(c.fen).ei.passedPawns, c.passed) << c.fen;
}

TEST_F(EvalTest, KingShelterOnTheGFile) {
  TermScores t = terms("6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1");
  // Checked as a number of its own, because the sum below reads the same table and would follow a
  // wrong entry.
  EXPECT_EQ(Packed{KingShelter[1][6][1]}, Packed{S(32, -22)});
  // The first KingShelter index is 1 on the king's own file, the second is the file, and the third
  // is the distance in ranks to the own pawn, here 1 for f2, g2 and h2. KingStorm counts files
  // from the nearer edge, so f, g and h become 2, 1 and 0, and 7 stands for no enemy pawn.
  const int expected = S(36, 46) + KingShelter[0][5][1] + KingShelter[1][6][1] + KingShelter[0][7][1] +
                       KingStorm[0][2][7] + KingStorm[0][1][7] + KingStorm[0][0][7];
  EXPECT_EQ(Packed{t.kingsPawns[WHITE]}, Packed{expected});
  // Adds up to (2, 3), the shelter part named in the king danger rows of TermCases, where White
  // has the same king and pawns.
  EXPECT_EQ(Packed{t.ei.safety[WHITE]}, Packed{S(-1, 13) + S(-2, 13) + S(-1, 13) + 3 * S(2, -12)});
}

TEST_F(EvalTest, KingOnTheEdgeSeesTwoFiles) {
  // Own pawns a2, b3; an enemy pawn b4 stands right in front of b3 (blocked).
  TermScores t = terms("4k3/8/8/8/1p6/1P6/P7/K7 w - - 0 1");
  // The a file gives an own pawn at distance 1 on the king's file and no enemy pawn (7). The b
  // file gives b3 at distance 2 and b4 at distance 3, with a first KingStorm index of 1 because b4
  // is blocked by b3. There is no file to the left of a, so two files are summed.
  const int expected = S(36, 46) + KingShelter[1][0][1] + KingStorm[0][0][7] + KingShelter[0][1][2] +
                       KingStorm[1][1][3];
  EXPECT_EQ(Packed{t.kingsPawns[WHITE]}, Packed{expected});
  // The parts come in the same order, shelter then storm for each file, and total (0, 9).
  EXPECT_EQ(Packed{t.ei.safety[WHITE]}, Packed{S(-2, 13) + S(2, -12) + S(0, 8) + S(0, 0)});
}

TEST_F(EvalTest, KnownKingPawnRows) {
  // These rows fix the table contents as numbers, which the shelter tests cannot do while they
  // take their expected sums from the tables themselves.
  const int shelterA[8] = {S(-5, -5), S(17, -31), S(26, -3), S(24, 8), S(4, 1), S(-12, 4), S(-16, -33), S(-59, 24)};
  const int shelterH[8] = {S(0, 0),    S(16, -57), S(17, -32),   S(-18, -7),
                           S(-31, 24), S(-11, 24), S(-225, -49), S(-30, 5)};
  // One storm row serves two mirrored files: index 0 is both a and h, and index 3 is both d and e.
  const int stormAH[8] = {S(-6, 36), S(144, -4), S(-13, 26), S(-7, 1), S(-12, -3), S(-8, -7), S(-19, 8), S(-28, -2)};
  const int stormDE[8] = {S(0, 0), S(-1, -26), S(-27, -19), S(-21, 4), S(-10, -6), S(7, -35), S(66, -29), S(11, 25)};
  for (int d = 0; d < 8; d++) {
    EXPECT_EQ(KingShelter[0][0][d], shelterA[d]);
    EXPECT_EQ(KingShelter[1][7][d], shelterH[d]);
    EXPECT_EQ(KingStorm[0][0][d], stormAH[d]);
    EXPECT_EQ(KingStorm[1][3][d], stormDE[d]);
  }
  // Distance 0 on the king's own file would put a pawn on the king's square, so that entry is zero
  // for every file.
  for (int f = 0; f < 8; f++) EXPECT_EQ(KingShelter[1][f][0], 0);
  for (int m = 0; m < 4; m++) EXPECT_EQ(KingStorm[1][m][0], 0);
}

TEST_F(EvalTest, ScaleFactor) {
  struct Case {
    const char* fen;
    // Just the sign of the endgame score varies here, and it decides whose winning chances are
    // scaled. The position with four pawns against one gives 144 when White is ahead but 104 when
    // Black is. Bishops on c1 and c8 stand on opposite colours and give 64, while c1 and d8 share
    // a colour and give 112.
    int egSign;
    int factor;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 128},
      {"4k3/8/8/8/8/8/4P3/2B1K3 w - - 0 1", 1, 104},
      {"4k3/4p3/4p3/8/8/8/8/2B1K3 w - - 0 1", 1, 0},
      {"4k3/8/pp6/8/8/8/8/1N2K3 w - - 0 1", 1, 0},
      {"r3k3/p7/8/8/8/8/PPPP4/R3K3 w - - 0 1", 1, 144},
      {"r3k3/p7/8/8/8/8/PPPP4/R3K3 w - - 0 1", -1, 104},
      {"2b1k3/p7/8/8/8/8/PP6/2B1K3 w - - 0 1", 1, 64},
      {"2b1k1n1/8/8/8/8/8/8/2B1KN2 w - - 0 1", 1, 106},
      {"r1b1k3/8/8/8/8/8/8/R1B1K3 w - - 0 1", 1, 96},
      {"3bk3/8/8/8/8/8/PP6/2B1K3 w - - 0 1", 1, 112},
      {"r3kb2/8/8/8/8/8/8/3QK3 w - - 0 1", 1, 88},
  };
  for (const Case& c : cases)
    EXPECT_EQ(evaluateScaleFactor(setup(c.fen), S(0, 100 * c.egSign)), c.factor) << c.fen << " " << c.egSign;
}

TEST_F(EvalTest, ComplexityNeverCrossesZero) {
  struct Case {
    const char* fen;
    // The adjustment may bring the endgame score to zero but not past it. A rook and two pawns on
    // one wing lower 200 by 141; the same reduction would turn 30 into -111, so it stops at -30.
    // Negative scores mirror this, and zero stays zero. Pawns on both wings raise the score
    // instead, 30 by 17.
    int eg;
    int adjustment;
  } cases[] = {
      {"4k3/8/8/8/8/8/PP6/R3K3 w - - 0 1", 30, -30},   {"4k3/8/8/8/8/8/PP6/R3K3 w - - 0 1", 200, -141},
      {"4k3/8/8/8/8/8/PP6/R3K3 w - - 0 1", -200, 141}, {"4k3/8/8/8/8/8/PP6/R3K3 w - - 0 1", 0, 0},
      {"4k3/8/8/8/8/8/P6P/4K3 w - - 0 1", 30, 17},     {"4k3/8/8/8/8/8/P6P/4K3 w - - 0 1", -30, -17},
  };
  for (const Case& c : cases) {
    // Has to come first: it fills the EvalInfo and leaves the position on thread->board, and the
    // call below takes both.
    TermScores t = terms(c.fen);
    // The midgame part of 55 goes in to show that the adjustment leaves that half at zero.
    EXPECT_EQ(Packed{evaluateComplexity(&t.ei, &thread->board, S(55, c.eg))}, Packed{S(0, c.adjustment)})
        << c.fen << " eg " << c.eg;
  }
}

TEST_F(EvalTest, Closedness) {
  struct Case {
    const char* fen;
    // White is one knight ahead in the first and third rows and one rook ahead in the second, so
    // the expected values show how the pawn structure weighs on each kind of surplus.
    int expected;
  } cases[] = {
      {"1n2k3/8/8/pppppppp/PPPPPPPP/8/8/1N2K1N1 w - - 0 1", S(-7, 30)},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", S(42, 43)},
      {"r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", S(-1, 36)},
  };
  for (const Case& c : cases) {
    // Keeps the whole result, since evaluateClosedness reads the EvalInfo inside it rather than a
    // term score.
    TermScores t = terms(c.fen);
    EXPECT_EQ(Packed{evaluateClosedness(&t.ei, &thread->board)}, Packed{c.expected}) << c.fen;
  }
}

}  // namespace
