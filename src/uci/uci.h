// The UCI front end: start-up, the command loop, options, position, go, and the
// bench, evalbook, print and perft commands.
#pragma once

#include <semaphore>

#include "board/board.h"

// Taken by the reading thread, released by whichever thread finishes the work.
extern std::binary_semaphore READYLOCK;
extern std::binary_semaphore PONDERLOCK;

struct GoRequest {
  int multiPV;
  char command[512];
  Board* board;
  Thread* threads;
};

bool getInput(char* line);
bool strEquals(const char* line, const char* word);
bool strStartsWith(const char* line, const char* word);
bool strContains(const char* line, const char* word);

void* uciGo(void* request);
void uciPosition(char* line, Board* board, int chess960);

void handleCommandLine(int argc, char** argv);
void runBenchmark(int argc, char** argv);
void runEvalBook(int argc, char** argv);
void printBoard(const Board* board);
