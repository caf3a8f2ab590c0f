// The search: principal variation search, quiescence search, iterative deepening
// and the entry point of one search, getBestMove.
#pragma once

#include "search/thread.h"
#include "search/tt.h"

inline constexpr int LMRTableSize = 64;
inline constexpr int LateMovePruningDepth = 8;

extern int LMRTable[LMRTableSize][LMRTableSize];
extern const int LateMovePruningCounts[2][LateMovePruningDepth + 1];

void initSearch();

void getBestMove(Thread* threads, Board* board, SearchLimits* limits, Move* best, Move* ponder);
void* iterativeDeepening(void* thread);
int aspirationWindow(Thread* thread);
int search(Thread* thread, PrincipalLine* pv, int alpha, int beta, int depth);
int qsearch(Thread* thread, PrincipalLine* pv, int alpha, int beta);
int moveBestCaseValue(const Board* board);

void uciReport(Thread* threads, int alpha, int beta, int value);
void uciReportCurrentMove(Board* board, Move move, int currmove, int depth);
