// Static evaluation: the driver with its two per-thread caches and the terms it sums.
#pragma once

#include "board/board.h"
#include "eval/psqt.h"
#include "eval/score.h"

constexpr int Tempo = 20;

// The game phase counts the pieces other than pawns and kings, a rook as two minors and a
// queen as four: PHASE_FULL with the starting set, more after promotions (not clamped).
constexpr int PHASE_FULL = 24;
inline int gamePhase(const Board* board) {
  return popcount(board->pieces[KNIGHT] | board->pieces[BISHOP]) + 2 * popcount(board->pieces[ROOK]) +
         4 * popcount(board->pieces[QUEEN]);
}

// The scale factor of the endgame half, out of SCALE_NORMAL.
constexpr int SCALE_NORMAL = 128;

// The evaluation from its two halves: the middlegame half weighted by the phase, the
// endgame half by what the phase leaves and by the scale factor, in integer steps.
constexpr int blendPhases(int mg, int eg, int phase, int factor) {
  return (mg * phase + eg * (PHASE_FULL - phase) * factor / SCALE_NORMAL) / PHASE_FULL;
}

struct PawnKingEntry {
  uint64_t pawnKingHash;
  Bitboard passed;
  int pawnKingScore;
  int safety[2];
};

constexpr int EVAL_CACHE_SIZE = 65536;
using EvalCache = uint64_t[EVAL_CACHE_SIZE];
using PawnKingCache = PawnKingEntry[EVAL_CACHE_SIZE];

struct EvalInfo {
  Bitboard pawnAttackMap[2];
  Bitboard pawnDoubleAttackMap[2];
  Bitboard rammedPawns[2];
  Bitboard blockedPawns[2];
  int kingSquare[2];
  Bitboard kingZone[2];
  Bitboard mobilityArea[2];
  Bitboard attackMapByType[2][6];
  Bitboard attackMap[2];
  Bitboard doubleAttackMap[2];
  Bitboard xrayDiagonalOcc[2];
  Bitboard xrayStraightOcc[2];
  int kingZoneAttacks[2];
  int kingZoneAttackers[2];
  int kingZoneWeight[2];
  int safety[2];
  Bitboard passedPawns;
  PawnKingEntry* pawnKingEntry;
};

int evaluateBoard(Thread* thread, Board* board);
// The full evaluation from White's point of view, before Tempo: skips the null-move
// shortcut and the evaluation cache, still uses and fills the pawn-king cache.
int evaluateBoardUncached(Thread* thread, Board* board);

void initEvalInfo(Thread* thread, Board* board, EvalInfo* ei);
// The packed sum of every term before closedness and complexity, White minus Black,
// contempt included; fills the pawn-king cache on a miss.
int evaluateTerms(Thread* thread, Board* board, EvalInfo* ei);
bool getCachedEvaluation(Thread* thread, Board* board, int* value);
void prefetchCachedEvaluation(Thread* thread, uint64_t hash);
void storeCachedEvaluation(Thread* thread, Board* board, int eval);
PawnKingEntry* getCachedPawnKingEval(Thread* thread, const Board* board);
void prefetchCachedPawnKingEval(Thread* thread, const Board* board);
void storeCachedPawnKingEval(Thread* thread, const Board* board, Bitboard passed, int pawnKingScore, int safety[2]);

// Pawn-structure weights: isolated [file], stacked [tradeable][file], backward
// [open file][rank], candidate passer [supported][rank], connected [relativeSquare32].
extern const int PawnIsolated[8];
extern const int PawnStacked[2][8];
extern const int PawnBackwards[2][8];
extern const int PawnCandidatePasser[2][8];
extern const int PawnConnected32[32];

// Shelter [king's file][file][distance] and storm [blocked][mirrorFile(file)][distance].
extern const int (&KingShelter)[2][8][8];
extern const int (&KingStorm)[2][4][8];

// What the shelter and storm terms read on one of the files next to and of a king: the
// rank distance to the colour's rearmost pawn ahead of the king and to the enemy's
// (NO_SHELTER_PAWN when there is none), and whether the enemy pawn is blocked by the own.
constexpr int NO_SHELTER_PAWN = 7;
struct ShelterFile {
  int file;
  bool kingsFile;
  int ourDistance, theirDistance;
  bool blocked;
};
template <typename Visit>
inline void forEachShelterFile(const Board* board, int colour, int king, Visit visit) {
  const Bitboard own = board->pieces[PAWN] & board->colours[colour];
  const Bitboard enemy = board->pieces[PAWN] & board->colours[!colour];
  const int kingFile = fileOf(king), kingRank = rankOf(king);
  const Bitboard ahead = forwardRanksMasks(colour, kingRank);
  for (int file = kingFile > 0 ? kingFile - 1 : 0; file <= kingFile + 1 && file < 8; file++) {
    const Bitboard ours = own & ahead & Files[file];
    const Bitboard theirs = enemy & ahead & Files[file];
    const int ourDist = ours ? abs(kingRank - rankOf(backmost(colour, ours))) : NO_SHELTER_PAWN;
    const int theirDist = theirs ? abs(kingRank - rankOf(backmost(colour, theirs))) : NO_SHELTER_PAWN;
    visit(ShelterFile{file, file == kingFile, ourDist, theirDist,
                      ourDist != NO_SHELTER_PAWN && ourDist == theirDist - 1});
  }
}

int evaluatePawns(EvalInfo* ei, Board* board, int colour);
int evaluateKingsPawns(EvalInfo* ei, Board* board, int colour);
int evaluateKnights(EvalInfo* ei, Board* board, int colour);
int evaluateBishops(EvalInfo* ei, Board* board, int colour);
int evaluateRooks(EvalInfo* ei, Board* board, int colour);
int evaluateQueens(EvalInfo* ei, Board* board, int colour);
int evaluateKings(EvalInfo* ei, Board* board, int colour);
int evaluatePassed(EvalInfo* ei, Board* board, int colour);
int evaluateThreats(EvalInfo* ei, Board* board, int colour);
int evaluateSpace(EvalInfo* ei, Board* board, int colour);
int evaluateClosedness(EvalInfo* ei, Board* board);
int evaluateComplexity(EvalInfo* ei, Board* board, int eval);
int evaluateScaleFactor(Board* board, int eval);
