// Syzygy endgame tablebases: discovery, lazy mapping, WDL and DTZ probes, and the
// two gates the search and the root move choice go through.
#pragma once

#include "types.h"

enum : unsigned {
  WDL_LOSS = 0,
  WDL_BLESSED_LOSS = 1,
  WDL_DRAW = 2,
  WDL_CURSED_WIN = 3,
  WDL_WIN = 4,
  TB_PROBE_FAILED = 0xFFFFFFFFu,
};

extern int TB_LARGEST;      // most pieces of any registered table; 0 with none
extern int TB_PROBE_DEPTH;  // option SyzygyProbeDepth
extern int ANALYSISMODE;    // option UCI_AnalyseMode: the root probe only strikes moves

// Forgets every table and registers those found on the ';'-separated path
// ("" or "<empty>" registers none); prints the summary line.
void tb_init(const char* path);
void tb_free();

unsigned tablebasesProbeWDL(const Board* board, int depth, int height);
// What the tables say about a root they settle, for its info line.
struct TablebaseVerdict {
  int value;        // a tablebase win or loss as a search value, 0 for a draw
  unsigned probes;  // positions probed, the root's children and the reply's included
};

// 1 when the tables choose the move to play: best, and ponder the reply they choose
// after it (NONE_MOVE when they cannot).
int tablebasesProbeDTZ(const Board* board, SearchLimits* limits, Move* best, Move* ponder, TablebaseVerdict* verdict);
