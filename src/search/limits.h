// What one search may do: clocks, depth, nodes, root move lists.
#pragma once

#include "types.h"

struct SearchLimits {
  double start;      // ms tick when the go command (or bench position) began
  double time;       // remaining clock of the side to move, ms
  double inc;        // increment of the side to move, ms
  double movesToGo;  // -1 when not given
  double moveTimeMs;
  int isInfinite;
  int useMoveTime;
  int manageTime;
  int useDepthLimit;
  int useRootMoveList;
  int useNodeLimit;
  int multiPV;
  int maxDepth;
  uint64_t maxNodes;
  Move rootMoveList[MAX_MOVES];
  Move skippedRootMoves[MAX_MOVES];
  int useMateLimit;  // stop once a mate in at most maxMate moves is found
  int maxMate;       // moves of the side to move
};
