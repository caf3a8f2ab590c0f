// One search thread's whole state, the pool of them, and the flags shared by a search.
#pragma once

#include <atomic>
#include <csetjmp>

#include "board/board.h"
#include "eval/evaluate.h"
#include "search/limits.h"
#include "search/movepicker.h"
#if VELMORAN_NNUE
#include "eval/nnue/accumulator.h"
#endif

constexpr int MAX_THREADS = 2048;  // the Threads option's maximum

struct PrincipalLine {
  Move line[MAX_PLY];
  int length;
};

// Written only by the main thread; outlives getBestMove until the next search.
struct SearchProgress {
  int depth;
  int values[MAX_PLY];
  Move bestMoves[MAX_PLY];
  Move ponderMoves[MAX_PLY];
  double startTime, softTimeMs, softTimeCapMs, hardTimeMs;
  int bestMoveStability;
};

struct Thread {
  Board board;  // first member: a Thread* may be used as its Board*
  PrincipalLine pv;
  SearchLimits* limits;
  SearchProgress* progress;

  int multiPV;
  int values[MAX_MOVES];
  Move bestMoves[MAX_MOVES];
  Move ponderMoves[MAX_MOVES];
  // The main thread's lines of the current depth when there are several.
  PrincipalLine linePVs[MAX_MOVES];
  int lineSeldepths[MAX_MOVES];

  int contempt;
  int depth, seldepth, height;
  // Each counter has its own thread as only writer; others read them relaxed.
  std::atomic<uint64_t> nodes, tbhits;

  // Height-indexed stacks; the pointers sit four entries in, so [-4..-1] exist.
  int* staticEvals;
  Move* playedMoves;
  int* movedPieces;
  int staticEvalStack[MAX_PLY + 4];
  Move playedMoveStack[MAX_PLY + 4];
  int movedPieceStack[MAX_PLY + 4];
  Undo undoRecords[MAX_PLY];

  EvalCache evalCache;
  PawnKingCache pawnKingCache;
#if VELMORAN_NNUE
  Accumulator accumulators[MAX_PLY + 1];  // by height
#endif

  KillerTable killers;
  CounterMoveTable counterMoves;
  HistoryTable history;
  CaptureHistoryTable captureHistory;
  ContinuationTable contHistory;

  int index, threadCount;
  Thread* threads;
  jmp_buf abortJump;
};

extern std::atomic<int> ABORT_SIGNAL;
extern std::atomic<int> IS_PONDERING;
extern int ContemptDrawPenalty;
extern int ContemptComplexity;

// Returns null when the memory cannot be had or the count is outside 1..MAX_THREADS. The pool also owns the search's
// SearchProgress, which every thread's progress pointer names.
Thread* createThreadPool(int threadCount);
void deleteThreadPool(Thread* threads);
void resetThreadPool(Thread* threads);
void newSearchThreadPool(Thread* threads, Board* board, SearchLimits* limits, SearchProgress* progress);
uint64_t nodesSearchedThreadPool(Thread* threads);
uint64_t tbhitsThreadPool(Thread* threads);
