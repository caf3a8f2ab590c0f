// Knights, bishops, rooks and queens, which also fill the attack maps, and the
// king-safety term that reads them.
#include "eval/evaluate.h"

namespace {

// Each mobility table has one entry per possible count of reachable squares, zero included: 9 for
// a knight's 8 squares, then 14, 15 and 28 for 13, 14 and 27. recordAttacks indexes them without a
// bounds check.
constexpr int KnightMobility[9] = {S(-104, -139), S(-45, -114), S(-22, -37), S(-8, 3), S(6, 15),
                                   S(11, 34),     S(19, 38),    S(30, 37),   S(43, 17)};

constexpr int BishopMobility[14] = {S(-99, -186), S(-46, -124), S(-16, -54), S(-4, -14), S(6, 1),
                                    S(14, 20),    S(17, 35),    S(19, 39),   S(19, 49),  S(27, 48),
                                    S(26, 48),    S(52, 32),    S(55, 47),   S(83, 2)};

constexpr int RookMobility[15] = {S(-127, -148), S(-56, -127), S(-25, -85), S(-12, -28), S(-10, 2),
                                  S(-12, 27),    S(-11, 42),   S(-4, 46),   S(4, 52),    S(9, 55),
                                  S(11, 64),     S(19, 68),    S(19, 73),   S(37, 60),   S(97, 15)};

constexpr int QueenMobility[28] = {S(-111, -273), S(-253, -401), S(-127, -228), S(-46, -236), S(-20, -173), S(-9, -86),
                                   S(-1, -35),    S(2, -1),      S(8, 8),       S(10, 31),    S(15, 37),    S(17, 55),
                                   S(20, 46),     S(23, 57),     S(22, 58),     S(21, 64),    S(24, 62),    S(16, 65),
                                   S(13, 63),     S(18, 48),     S(25, 30),     S(38, 8),     S(34, -12),   S(28, -29),
                                   S(10, -44),    S(7, -79),     S(-42, -30),   S(-23, -50)};

// The first index is 1 on the a- and h-files, the second is 1 when an own pawn guards the square.
constexpr int KnightOutpost[2][2] = {{S(12, -32), S(40, 0)}, {S(7, -24), S(21, -3)}};
constexpr int BishopOutpost[2][2] = {{S(16, -16), S(50, -3)}, {S(9, -9), S(-4, -4)}};
constexpr int KnightInSiberia[4] = {S(-9, -6), S(-12, -20), S(-27, -20), S(-47, -19)};
constexpr int RookFile[2] = {S(10, 9), S(34, 8)};
constexpr int KingDefenders[12] = {S(-37, -3), S(-17, 2), S(0, 6),  S(11, 8), S(21, 8), S(32, 0),
                                   S(38, -14), S(10, -5), S(12, 6), S(12, 6), S(12, 6), S(12, 6)};

constexpr int KnightBehindPawn = S(3, 28);
constexpr int BishopPair = S(22, 88);
constexpr int BishopRammedPawns = S(-8, -17);
constexpr int BishopBehindPawn = S(4, 24);
constexpr int BishopLongDiagonal = S(26, 20);
constexpr int RookOnSeventh = S(-1, 42);
constexpr int QueenRelativePin = S(-22, -13);

constexpr int SafetyKnightWeight = S(48, 41);
constexpr int SafetyBishopWeight = S(24, 35);
constexpr int SafetyRookWeight = S(36, 8);
constexpr int SafetyQueenWeight = S(30, 6);
constexpr int SafetyAttackValue = S(45, 34);
constexpr int SafetyWeakSquares = S(42, 41);
constexpr int SafetyNoEnemyQueens = S(-237, -259);
constexpr int SafetySafeQueenCheck = S(93, 83);
constexpr int SafetySafeRookCheck = S(90, 98);
constexpr int SafetySafeBishopCheck = S(59, 59);
constexpr int SafetySafeKnightCheck = S(112, 117);
constexpr int SafetyAdjustment = S(-74, -26);

// The four centre squares are left out, so a bishop already standing there gets no long-diagonal
// bonus.
constexpr Bitboard LONG_DIAGONALS = 0x8142240000244281ull;
constexpr Bitboard CENTER = 0x0000001818000000ull;
constexpr Bitboard EDGE_FILES = 0x8181818181818181ull;

// Squares with a pawn of either colour directly in front, seen from colour.
Bitboard behindPawns(const Board* board, int colour) {
  return colour == WHITE ? board->pieces[PAWN] >> 8 : board->pieces[PAWN] << 8;
}

// Attack maps, mobility and king-area pressure, the same for every piece.
int recordAttacks(EvalInfo* ei, int colour, int type, Bitboard attacks, const int* mobility, int kingWeight) {
  // The overlap has to be taken before the next line merges the new attacks; in the other order
  // every square of this piece would look doubly attacked. Whatever attackMap held beforehand
  // counts as the first attacker.
  ei->doubleAttackMap[colour] |= ei->attackMap[colour] & attacks;
  ei->attackMap[colour] |= attacks;
  ei->attackMapByType[colour][type] |= attacks;

  // Zone squares guarded by two enemy pawns are not counted. The rest are counted per piece, so
  // two rooks bearing on the same square add two to kingZoneAttacks, while each piece adds itself
  // and its weight at most once.
  const Bitboard hits = attacks & ei->kingZone[!colour] & ~ei->pawnDoubleAttackMap[!colour];
  if (hits) {
    ei->kingZoneAttackers[colour]++;
    ei->kingZoneAttacks[colour] += popcount(hits);
    ei->kingZoneWeight[colour] += kingWeight;
  }
  return mobility[popcount(attacks & ei->mobilityArea[colour])];
}

int outpost(const EvalInfo* ei, const Board* board, int colour, int sq, const int table[2][2]) {
  const Bitboard enemyPawns = piecesOf(board, !colour, PAWN);
  // An enemy pawn inside the mask could still challenge the piece, so the square earns nothing,
  // however well it is supported.
  if (!testBit(outpostRanksMasks(colour), sq) || (enemyPawns & outpostSquareMasks(colour, sq))) return 0;
  return table[testBit(EDGE_FILES, sq)][testBit(ei->pawnAttackMap[colour], sq)];
}

// Enemy rooks and bishops lined up with sq behind exactly one piece.
Bitboard discoveredAttacks(const Board* board, int sq, int colour) {
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  const Bitboard enemy = board->colours[!colour];
  // Only a slider on one of sq's lines can pin against it: without one, no second lookup.
  const Bitboard rooks = enemy & board->pieces[ROOK] & straightRays(sq);
  const Bitboard bishops = enemy & board->pieces[BISHOP] & diagonalRays(sq);
  if (!(rooks | bishops)) return 0;
  const Bitboard rookAtt = rookAttacks(sq, occupied), bishopAtt = bishopAttacks(sq, occupied);
  // Removing the first blockers in all directions and looking again reveals what stands behind
  // them. With a queen on d1, any piece on d4 and an enemy rook on d8, the first lookup stops at
  // d4 and the second reaches d8. Sliders already seen directly are masked out, as they attack
  // rather than pin.
  return (rooks & ~rookAtt & rookAttacks(sq, occupied & ~rookAtt)) |
         (bishops & ~bishopAtt & bishopAttacks(sq, occupied & ~bishopAtt));
}

}  // namespace

int evaluateKnights(EvalInfo* ei, Board* board, int colour) {
  int score = 0;
  for (Bitboard knights = piecesOf(board, colour, KNIGHT); knights;) {
    const int sq = poplsb(&knights);
    score += outpost(ei, board, colour, sq, KnightOutpost);
    if (testBit(behindPawns(board, colour), sq)) score += KnightBehindPawn;
    const int w = distanceBetween(sq, ei->kingSquare[WHITE]), b = distanceBetween(sq, ei->kingSquare[BLACK]);
    const int distance = w < b ? w : b;
    // Only the nearer king counts, so a knight close to either one pays nothing. The table covers
    // distances 4 to 7; at 6 the index is 2, giving S(-27, -20).
    if (distance >= 4) score += KnightInSiberia[distance - 4];
    score += recordAttacks(ei, colour, KNIGHT, KnightAttacks[sq], KnightMobility, SafetyKnightWeight);
  }
  return score;
}

int evaluateBishops(EvalInfo* ei, Board* board, int colour) {
  const Bitboard pawns = board->pieces[PAWN];
  Bitboard bishops = piecesOf(board, colour, BISHOP);
  // Two bishops on squares of the same shade, possible after a promotion, do not make a pair.
  int score = (bishops & LIGHT_SQUARES) && (bishops & DARK_SQUARES) ? BishopPair : 0;
  while (bishops) {
    const int sq = poplsb(&bishops);
    // The lines run through whatever the x-ray occupancy leaves out, so the recorded attacks can
    // reach beyond a piece that really stands in the way.
    const Bitboard attacks = bishopAttacks(sq, ei->xrayDiagonalOcc[colour]);
    score += BishopRammedPawns * popcount(ei->rammedPawns[colour] & squaresOfMatchingColour(sq));
    score += outpost(ei, board, colour, sq, BishopOutpost);
    if (testBit(behindPawns(board, colour), sq)) score += BishopBehindPawn;
    // Only pawns block this lookup. More than one centre square means both on the bishop's own
    // diagonal: from b2 a pawn on d4 is itself reached but hides e5, leaving one and no bonus.
    if (testBit(LONG_DIAGONALS, sq) && several(bishopAttacks(sq, pawns) & CENTER)) score += BishopLongDiagonal;
    score += recordAttacks(ei, colour, BISHOP, attacks, BishopMobility, SafetyBishopWeight);
  }
  return score;
}

int evaluateRooks(EvalInfo* ei, Board* board, int colour) {
  const Bitboard ownPawns = piecesOf(board, colour, PAWN), enemyPawns = piecesOf(board, !colour, PAWN);
  int score = 0;
  for (Bitboard rooks = piecesOf(board, colour, ROOK); rooks;) {
    const int sq = poplsb(&rooks);
    const Bitboard file = Files[fileOf(sq)];
    // Index 0 is a file with enemy pawns only, index 1 one without any pawns; a file with an own
    // pawn adds nothing.
    if (!(ownPawns & file)) score += RookFile[!(enemyPawns & file)];
    // The bonus needs the enemy king on its own first or second rank, where a rook on the seventh
    // confines it.
    if (relativeRankOf(colour, sq) == 6 && relativeRankOf(colour, ei->kingSquare[!colour]) >= 6) score += RookOnSeventh;
    score += recordAttacks(ei, colour, ROOK, rookAttacks(sq, ei->xrayStraightOcc[colour]), RookMobility,
                           SafetyRookWeight);
  }
  return score;
}

int evaluateQueens(EvalInfo* ei, Board* board, int colour) {
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  int score = 0;
  for (Bitboard queens = piecesOf(board, colour, QUEEN); queens;) {
    const int sq = poplsb(&queens);
    if (discoveredAttacks(board, sq, colour)) score += QueenRelativePin;
    // Unlike bishops and rooks, queens are given the true occupancy, so their attacks stop at the
    // first piece.
    score += recordAttacks(ei, colour, QUEEN, queenAttacks(sq, occupied), QueenMobility, SafetyQueenWeight);
  }
  return score;
}

// Reads the finished attack maps and zone counters of both sides, so the other piece terms have to
// run for both colours first, and evaluateKingsPawns for this one. The result is the defender
// bonus less the cost of the danger from them.
int evaluateKings(EvalInfo* ei, Board* board, int colour) {
  const int them = !colour, king = ei->kingSquare[colour];
  const Bitboard occupied = board->colours[WHITE] | board->colours[BLACK];
  const Bitboard defenders = (board->pieces[PAWN] | board->pieces[KNIGHT] | board->pieces[BISHOP]) &
                             board->colours[colour] & ei->kingZone[colour];
  int score = KingDefenders[popcount(defenders)];

  const int enemyQueens = popcount(piecesOf(board, them, QUEEN));
  // Without a queen the enemy needs two attackers before danger is worked out, with one queen a
  // single attacker is enough, and with two the limit is -1, so the test never returns early.
  if (ei->kingZoneAttackers[them] <= 1 - enemyQueens) return score;

  // A square counts as weak when the enemy attacks it and we either do not defend it or defend it
  // once, with the queen or king alone.
  const Bitboard weak = ei->attackMap[them] & ~ei->doubleAttackMap[colour] &
                        (~ei->attackMap[colour] | ei->attackMapByType[colour][QUEEN] |
                         ei->attackMapByType[colour][KING]);
  // Both counts are small and non-negative, so the integer quotient is the truncated real one.
  const int scaled = 9 * ei->kingZoneAttacks[them] / popcount(ei->kingZone[colour]);
  // A checking piece can settle on a square we do not defend, or on a weak one where a second
  // attacker backs it up.
  const Bitboard safe = ~board->colours[them] & (~ei->attackMap[colour] | (weak & ei->doubleAttackMap[them]));

  // Looking outward from the king gives the squares from which a slider would check it. The counts
  // below are of such squares, not of pieces able to reach them.
  const Bitboard bishopLines = bishopAttacks(king, occupied), rookLines = rookAttacks(king, occupied);
  const Bitboard knightChecks = KnightAttacks[king] & safe & ei->attackMapByType[them][KNIGHT];
  const Bitboard bishopChecks = bishopLines & safe & ei->attackMapByType[them][BISHOP];
  const Bitboard rookChecks = rookLines & safe & ei->attackMapByType[them][ROOK];
  const Bitboard queenChecks = (bishopLines | rookLines) & safe & ei->attackMapByType[them][QUEEN];

  // Positive means danger to colour. The shelter part in ei->safety uses the same sign, so it is
  // added.
  const int danger = ei->kingZoneWeight[them] + SafetyAttackValue * scaled +
                     SafetyWeakSquares * popcount(weak & ei->kingZone[colour]) +
                     (enemyQueens ? 0 : SafetyNoEnemyQueens) + SafetySafeQueenCheck * popcount(queenChecks) +
                     SafetySafeRookCheck * popcount(rookChecks) + SafetySafeBishopCheck * popcount(bishopChecks) +
                     SafetySafeKnightCheck * popcount(knightChecks) + ei->safety[colour] + SafetyAdjustment;

  // Only a positive half costs; dividing only non-negative numbers, in unsigned arithmetic,
  // gives the same truncated quotients with fewer instructions.
  const int mg = scoreMidgame(danger), eg = scoreEndgame(danger);
  // The middlegame cost grows with the square: 120 costs 20, while 240 costs 80. A half is at most
  // 32767, so its square still fits in an int.
  const int mgCost = static_cast<int>(static_cast<unsigned>((mg > 0 ? mg : 0) * mg) / 720u);
  const int egCost = static_cast<int>(static_cast<unsigned>(eg > 0 ? eg : 0) / 20u);
  return score + S(-mgCost, -egCost);
}
