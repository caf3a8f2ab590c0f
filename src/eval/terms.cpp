// Terms that need the complete attack maps or the sum of all other terms.
#include <algorithm>

#include "board/movegen.h"
#include "eval/evaluate.h"

namespace {

// Indexed by whether the square in front is empty, whether it is free of enemy attack, and the
// pawn's relative rank.
constexpr int PassedPawn[2][2][8] = {
    {{S(0, 0), S(-39, -4), S(-43, 25), S(-62, 28), S(8, 19), S(97, -4), S(162, 46), S(0, 0)},
     {S(0, 0), S(-28, 13), S(-40, 42), S(-56, 44), S(-2, 56), S(114, 54), S(193, 94), S(0, 0)}},
    {{S(0, 0), S(-28, 29), S(-47, 36), S(-60, 54), S(8, 65), S(106, 76), S(258, 124), S(0, 0)},
     {S(0, 0), S(-28, 23), S(-40, 35), S(-55, 60), S(8, 89), S(95, 166), S(124, 293), S(0, 0)}},
};

// Both distance tables are multiplied by a distance in king moves, so an entry is the worth of one
// step. At rank index 5 each step of the own king away costs 19 in the endgame, and each step of
// the enemy king away gains 37.
constexpr int PassedFriendlyDistance[8] = {S(0, 0),   S(-3, 1),   S(0, -4),  S(5, -13),
                                           S(6, -19), S(-9, -19), S(-9, -7), S(0, 0)};
constexpr int PassedEnemyDistance[8] = {S(0, 0), S(5, -1), S(7, 0), S(9, 11), S(0, 25), S(1, 37), S(16, 37), S(0, 0)};

// Also sets the clamp in evaluateClosedness, so the tables and the index limit change together.
constexpr int LastClosednessRow = 8;
constexpr int ClosednessKnightAdjustment[LastClosednessRow + 1] = {
    S(-7, 10), S(-7, 29), S(-9, 37), S(-5, 37), S(-3, 44), S(-1, 36), S(1, 33), S(-10, 51), S(-7, 30)};
constexpr int ClosednessRookAdjustment[LastClosednessRow + 1] = {
    S(42, 43), S(-6, 80), S(3, 59), S(-5, 47), S(-7, 41), S(-3, 23), S(-6, 11), S(-17, 11), S(-34, -12)};

constexpr int PassedSafePromotionPath = S(-49, 57);
constexpr int ThreatWeakPawn = S(-11, -38);
constexpr int ThreatMinorAttackedByPawn = S(-55, -83);
constexpr int ThreatMinorAttackedByMinor = S(-25, -45);
constexpr int ThreatMinorAttackedByMajor = S(-30, -55);
constexpr int ThreatRookAttackedByLesser = S(-48, -28);
constexpr int ThreatMinorAttackedByKing = S(-43, -21);
constexpr int ThreatRookAttackedByKing = S(-33, -18);
constexpr int ThreatQueenAttackedByOne = S(-50, -7);
constexpr int ThreatOverloadedPieces = S(-7, -16);
constexpr int ThreatByPawnPush = S(15, 32);
constexpr int SpaceRestrictPiece = S(-4, -1);
constexpr int SpaceRestrictEmpty = S(-4, -2);
constexpr int SpaceCenterControl = S(3, 0);
constexpr int ComplexityTotalPawns = S(0, 8);
constexpr int ComplexityPawnFlanks = S(0, 82);
constexpr int ComplexityPawnEndgame = S(0, 76);
constexpr int ComplexityAdjustment = S(0, -157);

constexpr Bitboard BIG_CENTER = 0x00003C3C3C3C0000ull;
constexpr Bitboard QUEEN_SIDE = 0x0F0F0F0F0F0F0F0Full;
constexpr Bitboard KING_SIDE = 0xF0F0F0F0F0F0F0F0ull;
// Each side's own fourth rank: the fourth for White, the fifth for Black.
constexpr Bitboard FOURTH_RANK[2] = {0x00000000FF000000ull, 0x000000FF00000000ull};

constexpr int SCALE_OCB_BISHOPS_ONLY = 64;
constexpr int SCALE_OCB_ONE_KNIGHT = 106;
constexpr int SCALE_OCB_ONE_ROOK = 96;
constexpr int SCALE_LONE_QUEEN = 88;
constexpr int SCALE_DRAW = 0;
constexpr int SCALE_LARGE_PAWN_ADV = 144;

Bitboard occupancy(const Board* board) { return board->colours[WHITE] | board->colours[BLACK]; }

int pawnPushThreats(const EvalInfo* ei, const Board* board, int colour) {
  const int them = !colour;
  const Bitboard occupied = occupancy(board);
  // Collects the squares pawns can step to, drops the unsafe ones and counts the enemy men that
  // would then be attacked. Nothing is moved on the board.
  Bitboard pushes = pawnAdvance(piecesOf(board, colour, PAWN), occupied, colour);
  // Only a pawn from its starting rank can land on the fourth with a second step. The square it
  // crosses must not be hit by an enemy pawn: a black pawn on d4 rules out e2-e4 by way of e3.
  pushes |= pawnAdvance(pushes & ~ei->pawnAttackMap[them], occupied, colour) & FOURTH_RANK[colour];
  // The arrival square must be out of reach of enemy pawns and, if any enemy piece attacks it,
  // covered by one of ours.
  pushes &= ~ei->pawnAttackMap[them] & (ei->attackMap[colour] | ~ei->attackMap[them]);
  // Targets our pawns already attack are left out, as a push would add no new threat.
  const Bitboard targets = board->colours[them] & ~ei->pawnAttackMap[colour];
  // The two attack sets are joined before counting, so a target that several pushes could hit
  // counts once.
  return popcount(pawnLeftAttacks(pushes, targets, colour) | pawnRightAttacks(pushes, targets, colour));
}

}  // namespace

// Needs the bits evaluatePawns left in ei->passedPawns for this colour, and the enemy's complete
// attack map.
int evaluatePassed(EvalInfo* ei, Board* board, int colour) {
  const int them = !colour;
  const Bitboard occupied = occupancy(board);
  const Bitboard passers = ei->passedPawns & board->colours[colour];
  int score = 0;

  for (Bitboard pawns = passers; pawns;) {
    const int sq = poplsb(&pawns), rank = relativeRankOf(colour, sq);
    // A pawn never stands on its last rank, so the square in front is on the board.
    const int front = colour == WHITE ? sq + 8 : sq - 8;
    const bool canAdvance = !testBit(occupied, front);
    const bool safeAdvance = !testBit(ei->attackMap[them], front);
    score += PassedPawn[canAdvance][safeAdvance][rank];

    if (several(forwardFileMasks(colour, sq) & passers)) continue;

    score += PassedFriendlyDistance[rank] * distanceBetween(sq, ei->kingSquare[colour]);
    score += PassedEnemyDistance[rank] * distanceBetween(sq, ei->kingSquare[them]);
    const Bitboard path = Files[fileOf(sq)] & forwardRanksMasks(colour, rankOf(sq));
    // Own pieces on the path do not matter, only enemy men and enemy attacks. The term lowers the
    // middlegame half by 49 and raises the endgame half by 57.
    if (!(path & (board->colours[them] | ei->attackMap[them]))) score += PassedSafePromotionPath;
  }
  return score;
}

// Apart from the last term, which rewards colour's own pushes, this charges colour for its men
// under attack. The terms overlap on purpose of their masks: an undefended knight hit by a rook
// and the king pays S(-30, -55) and S(-43, -21), together S(-73, -76).
int evaluateThreats(EvalInfo* ei, Board* board, int colour) {
  const int them = !colour;
  const Bitboard pawns = piecesOf(board, colour, PAWN);
  const Bitboard minors = piecesOf(board, colour, KNIGHT) | piecesOf(board, colour, BISHOP);
  const Bitboard rooks = piecesOf(board, colour, ROOK), queens = piecesOf(board, colour, QUEEN);
  const Bitboard* byType = ei->attackMapByType[them];

  // Poorly defended means attacked without any defender, or attacked twice with a single defender
  // that is not a pawn.
  const Bitboard poorly = (ei->attackMap[them] & ~ei->attackMap[colour]) |
                          (ei->doubleAttackMap[them] & ~ei->doubleAttackMap[colour] & ~ei->pawnAttackMap[colour]);
  // One attacker against one defender: the piece holds for now, but its defender is tied to it.
  // Pawns are not included.
  const Bitboard overloaded = (minors | rooks | queens) & ei->attackMap[colour] & ~ei->doubleAttackMap[colour] &
                              ei->attackMap[them] & ~ei->doubleAttackMap[them];

  int score = ThreatWeakPawn * popcount(pawns & ~ei->pawnAttackMap[them] & poorly);
  score += ThreatMinorAttackedByPawn * popcount(minors & ei->pawnAttackMap[them]);
  score += ThreatMinorAttackedByMinor * popcount(minors & (byType[KNIGHT] | byType[BISHOP]));
  score += ThreatMinorAttackedByMajor * popcount(minors & poorly & (byType[ROOK] | byType[QUEEN]));
  // Defence does not help here, unlike in the terms masked with poorly, because giving a rook for
  // a pawn or minor piece loses material even when we recapture.
  score += ThreatRookAttackedByLesser * popcount(rooks & (ei->pawnAttackMap[them] | byType[KNIGHT] | byType[BISHOP]));
  score += ThreatMinorAttackedByKing * popcount(minors & poorly & byType[KING]);
  score += ThreatRookAttackedByKing * popcount(rooks & poorly & byType[KING]);
  // Any attack on a queen counts, defended or not, and once however many pieces attack.
  score += ThreatQueenAttackedByOne * popcount(queens & ei->attackMap[them]);
  score += ThreatOverloadedPieces * popcount(overloaded);
  score += ThreatByPawnPush * pawnPushThreats(ei, board, colour);
  return score;
}

int evaluateSpace(EvalInfo* ei, Board* board, int colour) {
  const int them = !colour;
  const Bitboard occupied = occupancy(board);
  // The first three masks are the threats' squares twice attacked and poorly defended, in
  // the same order, so that the two terms share them.
  const Bitboard uncontrolled = ei->doubleAttackMap[them] & ~ei->doubleAttackMap[colour] & ~ei->pawnAttackMap[colour] &
                                ei->attackMap[colour];
  // Being defended once keeps these squares apart from the wholly undefended ones. Occupied
  // squares count whichever side's man stands there.
  int score = SpaceRestrictPiece * popcount(uncontrolled & occupied) +
              SpaceRestrictEmpty * popcount(uncontrolled & ~occupied);

  // The starting set gives 8 + 2 * 6 = 20. With the queens and four minor pieces gone it is 4 + 2
  // * 4 = 12, and the centre term is switched off.
  const int pieces = popcount(board->pieces[KNIGHT] | board->pieces[BISHOP]) +
                     2 * popcount(board->pieces[ROOK] | board->pieces[QUEEN]);
  if (pieces > 12)
    score += SpaceCenterControl *
             popcount(~ei->attackMap[them] & (ei->attackMap[colour] | board->colours[colour]) & BIG_CENTER);
  return score;
}

// Already a White minus Black difference, so it is computed once, not per colour. With equal
// numbers of knights and of rooks it is zero.
int evaluateClosedness(EvalInfo* ei, Board* board) {
  const Bitboard pawns = board->pieces[PAWN];
  // Folding the ranks onto the first one leaves one bit per file that holds a pawn.
  Bitboard pawnFiles = pawns | pawns >> 32;
  pawnFiles |= pawnFiles >> 16;
  pawnFiles |= pawnFiles >> 8;
  const int openFiles = 8 - popcount(pawnFiles & Ranks[0]);

  // Every ram holds one pawn of each side, so White's count alone covers them. Sixteen pawns on
  // eight files with no rams give 16 and row 5; four rams raise this to 28, clamped to 24 and row
  // 8.
  const int closedness = popcount(pawns) + 3 * popcount(ei->rammedPawns[WHITE]) - 4 * openFiles;
  // A third of closedness, truncated and kept to the rows 0 to 8: clamping first gives the
  // same row and leaves a division of a non-negative number.
  const int index = std::clamp(closedness, 0, 3 * LastClosednessRow) / 3;

  const int knights = popcount(piecesOf(board, WHITE, KNIGHT)) - popcount(piecesOf(board, BLACK, KNIGHT));
  const int rooks = popcount(piecesOf(board, WHITE, ROOK)) - popcount(piecesOf(board, BLACK, ROOK));
  return ClosednessKnightAdjustment[index] * knights + ClosednessRookAdjustment[index] * rooks;
}

// Takes the sum of the other terms, as White minus Black, and returns a correction to its endgame
// half alone. It pushes the score away from zero or towards it, never across.
int evaluateComplexity(EvalInfo*, Board* board, int eval) {
  const Bitboard pawns = board->pieces[PAWN];
  const Bitboard pieces = board->pieces[KNIGHT] | board->pieces[BISHOP] | board->pieces[ROOK] | board->pieces[QUEEN];
  const int eg = scoreEndgame(eval);
  // With a level endgame the sign is 0, and so is the correction.
  const int sign = (eg > 0) - (eg < 0);

  int complexity = ComplexityTotalPawns * popcount(pawns) + ComplexityAdjustment;
  if ((pawns & QUEEN_SIDE) && (pawns & KING_SIDE)) complexity += ComplexityPawnFlanks;
  if (!pieces) complexity += ComplexityPawnEndgame;

  // The floor is minus the size of eg. Four pawns on one flank with pieces left give 32 - 157 =
  // -125; at eg = 50 this is held to -50, so the endgame becomes 0 rather than changing sides.
  const int v = scoreEndgame(complexity), floor = eg < 0 ? eg : -eg;
  return S(0, sign * (v > floor ? v : floor));
}

// The checks run from special to general and the first match returns, so their order matters.
int evaluateScaleFactor(Board* board, int eval) {
  const Bitboard knights = board->pieces[KNIGHT], bishops = board->pieces[BISHOP];
  const Bitboard rooks = board->pieces[ROOK], queens = board->pieces[QUEEN];
  const Bitboard pieces = knights | bishops | rooks | queens;
  // The endgame half decides who is stronger, and a level score counts as White.
  const int strong = scoreEndgame(eval) >= 0 ? WHITE : BLACK, weak = !strong;
  const Bitboard strongPieces = pieces & board->colours[strong], weakPieces = pieces & board->colours[weak];
  const int strongPawns = popcount(piecesOf(board, strong, PAWN));
  const int weakPawns = popcount(piecesOf(board, weak, PAWN));

  // One bishop each with exactly one of the two on a light square means they run on opposite
  // colours.
  if (onlyOne(piecesOf(board, WHITE, BISHOP)) && onlyOne(piecesOf(board, BLACK, BISHOP)) &&
      onlyOne(bishops & LIGHT_SQUARES)) {
    if (!(knights | rooks | queens)) return SCALE_OCB_BISHOPS_ONLY;
    if (!(rooks | queens) && onlyOne(piecesOf(board, WHITE, KNIGHT)) && onlyOne(piecesOf(board, BLACK, KNIGHT)))
      return SCALE_OCB_ONE_KNIGHT;
    // Any other mix, such as a knight and a rook each, falls through to the checks below.
    if (!(knights | queens) && onlyOne(piecesOf(board, WHITE, ROOK)) && onlyOne(piecesOf(board, BLACK, ROOK)))
      return SCALE_OCB_ONE_ROOK;
  }

  // The last comparison holds only if the stronger side has no knight, bishop or rook, so all of
  // the two or more such pieces belong to the weaker side.
  const Bitboard others = pieces & ~queens;
  if (onlyOne(queens) && several(others) && others == (others & board->colours[weak])) return SCALE_LONE_QUEEN;

  // A lone minor with no pawns cannot win.
  if ((strongPieces & (knights | bishops)) && popcount(board->colours[strong]) == 2) return SCALE_DRAW;

  // A lead of three or more pawns with at most one piece each is scaled by 144, a value the capped
  // rule below need not reach.
  if (!queens && popcount(strongPieces) <= 1 && popcount(weakPieces) <= 1 && strongPawns - weakPawns > 2)
    return SCALE_LARGE_PAWN_ADV;

  // Fewer pawns make a win harder: none gives 96 and two give 112, with SCALE_NORMAL as the upper
  // limit.
  return 96 + 8 * strongPawns < SCALE_NORMAL ? 96 + 8 * strongPawns : SCALE_NORMAL;
}
