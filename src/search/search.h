// The search: principal variation search, quiescence search, iterative deepening
// and the entry point of one search, getBestMove.
#pragma once

#include "search/thread.h"
#include "search/tt.h"
#include "tablebase/tablebase.h"

inline constexpr int LMRTableSize = 64;
inline constexpr int LateMovePruningDepth = 8;

// Once a search has run this long (ms), the main thread also prints the lines that
// fail outside the aspiration window and the root move it is searching.
inline constexpr double VerboseReportDelay = 2500;

extern int LMRTable[LMRTableSize][LMRTableSize];
extern const int LateMovePruningCounts[2][LateMovePruningDepth + 1];

void initSearch();

void getBestMove(Thread* threads, Board* board, SearchLimits* limits, Move* best, Move* ponder);
void* iterativeDeepening(void* thread);
int aspirationWindow(Thread* thread);
int search(Thread* thread, PrincipalLine* pv, int alpha, int beta, int depth);
int qsearch(Thread* thread, PrincipalLine* pv, int alpha, int beta);
int moveBestCaseValue(const Board* board);
// Whether the limits let the root search a move: not ruled out by the tablebases, and
// in the searchmoves list when one was given.
bool rootMoveAllowed(const SearchLimits* limits, Move move);

// Moves to the mate a search value announces: positive when the side to move
// mates, negative when it is mated. Meaningful only beyond MATE_BOUND.
constexpr int movesToMate(int value) { return value > 0 ? (MATE_SCORE + 1 - value) / 2 : (-MATE_SCORE - value) / 2; }

// True once the last completed depth proved the mate a go mate asked for.
bool mateLimitReached(const SearchProgress* progress, const SearchLimits* limits);

void uciReport(Thread* threads, int alpha, int beta, int value);
// Prints the lines of the main thread's completed depth in order of value, ties in
// the order they were searched, and returns the index of the first.
int reportLinesInOrder(Thread* thread);
// The lines of roots answered without a search: one without legal moves (mated or
// stalemated), and one whose move the tablebases chose.
void uciReportNoMoves(const Board* board);
void uciReportTablebaseRoot(const Board* board, const SearchLimits* limits, Move best, Move ponder,
                            const TablebaseVerdict& verdict);
void uciReportCurrentMove(Board* board, Move move, int currmove, int depth);
