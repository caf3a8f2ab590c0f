// Pawn structure and the king's relation to the pawns: cached by pawn-king key.
#include <cstdlib>

#include "eval/evaluate.h"
#include "eval/shelter_open.h"

// Each file has its own entry because the table is not symmetric: the a-file gives S(-13, -12),
// the h-file S(-4, -17).
constexpr int PawnIsolated[8] = {S(-13, -12), S(-1, -16), S(1, -16),  S(3, -18),
                                 S(7, -19),   S(3, -15),  S(-4, -14), S(-4, -17)};

constexpr int PawnStacked[2][8] = {
    {S(10, -29), S(-2, -26), S(0, -23), S(0, -20), S(3, -20), S(5, -26), S(4, -30), S(8, -31)},
    {S(3, -14), S(0, -15), S(-6, -9), S(-7, -10), S(-4, -9), S(-2, -10), S(0, -13), S(0, -17)},
};

// Row 0 applies while an enemy pawn stands on the same file, row 1 when none does. Row 1 costs
// more in the endgame: -41 against -29 at rank index 4.
constexpr int PawnBackwards[2][8] = {
    {S(0, 0), S(0, -7), S(7, -7), S(6, -18), S(-4, -29), S(0, 0), S(0, 0), S(0, 0)},
    {S(0, 0), S(-9, -32), S(-5, -30), S(3, -31), S(29, -41), S(0, 0), S(0, 0), S(0, 0)},
};

constexpr int PawnCandidatePasser[2][8] = {
    {S(0, 0), S(-11, -18), S(-16, 18), S(-18, 29), S(-22, 61), S(21, 59), S(0, 0), S(0, 0)},
    {S(0, 0), S(-12, 21), S(-7, 27), S(2, 53), S(22, 116), S(49, 78), S(0, 0), S(0, 0)},
};

constexpr int PawnConnected32[32] = {
    S(0, 0),    S(0, 0),    S(0, 0),    S(0, 0),    S(-1, -11), S(12, -4), S(0, -2),  S(6, 8),
    S(14, 0),   S(20, -6),  S(19, 3),   S(17, 8),   S(6, -1),   S(20, 1),  S(6, 3),   S(14, 10),
    S(8, 14),   S(21, 17),  S(31, 23),  S(25, 18),  S(45, 40),  S(36, 64), S(58, 74), S(64, 88),
    S(108, 35), S(214, 45), S(216, 70), S(233, 61), S(0, 0),    S(0, 0),   S(0, 0),   S(0, 0),
};

namespace {

constexpr int KingPawnFileProximity[8] = {S(36, 46),  S(22, 31),  S(13, 15),   S(-8, -22),
                                          S(-5, -62), S(-3, -75), S(-15, -81), S(-12, -75)};

// These two safety tables feed king danger, not the score, so their sign is turned: evaluateKings
// adds them to a sum charged against the king's own side, and a positive entry hurts that side.
constexpr int SafetyShelter[2][8] = {
    {S(-2, 7), S(-1, 13), S(0, 8), S(4, 7), S(6, 2), S(-1, 0), S(2, 0), S(0, -13)},
    {S(0, 0), S(-2, 13), S(-2, 9), S(4, 5), S(3, 1), S(-3, 0), S(-2, 0), S(-1, -9)},
};

constexpr int SafetyStorm[2][8] = {
    {S(-4, -1), S(-8, 3), S(0, 5), S(1, -1), S(3, 6), S(-2, 20), S(-2, 18), S(2, -12)},
    {S(0, 0), S(1, 0), S(-1, 4), S(0, 0), S(0, 5), S(-1, 1), S(1, 0), S(1, 0)},
};

// The open entries come from shelter_open.h; the rows known from tuning are fixed here,
// and so is the impossible distance 0 on the king's own file and for a blocked storm.
constexpr KingPawnTables makeKingPawnTables() {
  // The copy has to come first, since everything below overwrites parts of it; entries not
  // overwritten keep their open value.
  KingPawnTables t = KingPawnOpen;
  for (int f = 0; f < 8; f++) t.shelter[1][f][0] = 0;
  for (int m = 0; m < 4; m++) t.storm[1][m][0] = 0;
  constexpr int shelterA[8] = {S(-5, -5), S(17, -31), S(26, -3), S(24, 8), S(4, 1), S(-12, 4), S(-16, -33), S(-59, 24)};
  constexpr int shelterG[8] = {S(0, 0),    S(32, -22), S(19, -15),  S(-9, -6),
                               S(-29, 13), S(-7, 23),  S(-50, -39), S(-27, 18)};
  constexpr int shelterH[8] = {S(0, 0),    S(16, -57), S(17, -32),   S(-18, -7),
                               S(-31, 24), S(-11, 24), S(-225, -49), S(-30, 5)};
  constexpr int stormAH[8] = {S(-6, 36),  S(144, -4), S(-13, 26), S(-7, 1),
                              S(-12, -3), S(-8, -7),  S(-19, 8),  S(-28, -2)};
  constexpr int stormBlockedDE[8] = {S(0, 0),    S(-1, -26), S(-27, -19), S(-21, 4),
                                     S(-10, -6), S(7, -35),  S(66, -29),  S(11, 25)};
  for (int d = 0; d < 8; d++) {
    t.shelter[0][0][d] = shelterA[d];
    t.shelter[1][6][d] = shelterG[d];
    t.shelter[1][7][d] = shelterH[d];
    // Storm has four file rows where shelter has eight, so this one row serves both edge files.
    t.storm[0][0][d] = stormAH[d];
    t.storm[1][3][d] = stormBlockedDE[d];
  }
  return t;
}

constexpr KingPawnTables KingPawn = makeKingPawnTables();

}  // namespace

// The references are bound to constexpr storage, so they are usable even during static
// initialisation and copy nothing.
const int (&KingShelter)[2][8][8] = KingPawn.shelter;
const int (&KingStorm)[2][4][8] = KingPawn.storm;

// Returns the score from colour's own view and, as a second result, adds its passers to
// ei->passedPawns, which evaluatePassed reads later. Bits are only ever set here, so the field has
// to start empty.
int evaluatePawns(EvalInfo* ei, Board* board, int colour) {
  const int them = !colour;
  const Bitboard own = board->pieces[PAWN] & board->colours[colour];
  const Bitboard enemy = board->pieces[PAWN] & board->colours[them];
  int score = 0;

  for (Bitboard pawns = own; pawns;) {
    const int sq = poplsb(&pawns), file = fileOf(sq), rank = relativeRankOf(colour, sq);
    const int push = sq + forward(colour);

    const Bitboard neighbours = own & adjacentFilesMasks(file);
    const Bitboard backup = own & passedPawnMasks(them, sq);
    const Bitboard stoppers = enemy & passedPawnMasks(colour, sq);
    const Bitboard threats = enemy & pawnAttacks(colour, sq);
    const Bitboard support = own & pawnAttacks(them, sq);
    const Bitboard pushThreats = enemy & pawnAttacks(colour, push);
    const Bitboard pushSupport = own & pawnAttacks(them, push);
    // Exclusive or acts as subtraction because both attacker sets are part of stoppers and, lying
    // one rank apart, cannot overlap. What is left are stoppers that neither attack the pawn nor
    // guard its push square.
    const Bitboard leftovers = stoppers ^ threats ^ pushThreats;

    // A passer is only flagged, as its value depends on the attack maps. A candidate needs at
    // least as many helpers as guards at the push square: with one of each and no present threat,
    // 1 >= 1 passes and 0 >= 0 picks row 1.
    if (!stoppers) setBit(&ei->passedPawns, sq);
    else if (!leftovers && popcount(pushSupport) >= popcount(pushThreats))
      score += PawnCandidatePasser[popcount(support) >= popcount(threats)][rank];

    // A pawn that can capture is spared, since the capture would take it to another file.
    if (!(threats | neighbours)) score += PawnIsolated[file];

    // Each pawn on the file comes through here, so a doubled pair is charged twice.
    if (several(own & Files[file])) {
      const bool tradeable = (stoppers && (threats | neighbours)) || (stoppers & ~forwardFileMasks(colour, sq));
      score += PawnStacked[tradeable][file];
    }

    // A backward pawn never also collects the connected bonus, because the second test is reached
    // only when the first fails.
    if (neighbours && pushThreats && !backup) score += PawnBackwards[!(enemy & Files[file])][rank];
    else if (own & pawnConnectedMasks(colour, sq)) score += PawnConnected32[relativeSquare32(colour, sq)];
  }
  return score;
}

// Has to run before evaluateKings for the same colour, which reads the ei->safety value stored at
// the end.
int evaluateKingsPawns(EvalInfo* ei, Board* board, int colour) {
  const int king = ei->kingSquare[colour];
  int score = KingPawnFileProximity[kingPawnFileDistance(board->pieces[PAWN], king)];
  int safety = 0;
  forEachShelterFile(board, colour, king, [&](const ShelterFile& f) {
    score += KingShelter[f.kingsFile][f.file][f.ourDistance];
    safety += SafetyShelter[f.kingsFile][f.ourDistance];
    score += KingStorm[f.blocked][mirrorFile(f.file)][f.theirDistance];
    safety += SafetyStorm[f.blocked][f.theirDistance];
  });

  ei->safety[colour] = safety;
  return score;
}
