// Material values and piece-square tables, summed incrementally into Board.psqtScore.
#pragma once

#include "eval/score.h"

extern const int PawnValue, KnightValue, BishopValue, RookValue, QueenValue, KingValue;
extern const int PawnPSQT[64], KnightPSQT[64], BishopPSQT[64], RookPSQT[64], QueenPSQT[64], KingPSQT[64];

// Indexed by piece code; Black's rows hold the negated, mirrored White values.
extern int PSQT[32][64];

void initEval();
