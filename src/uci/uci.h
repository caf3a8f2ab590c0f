// The UCI front end: start-up, the command loop, options, position, go, and the
// bench, evalbook, print and perft commands.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <semaphore>
#include <string_view>

#include "board/board.h"

constexpr int INPUT_LINE_SIZE = 8192;

// Taken by the reading thread, released by whichever thread finishes the work.
extern std::binary_semaphore READYLOCK;
extern std::binary_semaphore PONDERLOCK;

// The go line is kept whole: a cut could split a number and change its value.
struct GoRequest {
  int multiPV;
  char command[INPUT_LINE_SIZE];
  Board* board;
  Thread* threads;
  // Set while a go runs that only stop or ponderhit can end (infinite, ponder, or a
  // mate search that has not found its mate).
  std::atomic<bool> openEnded;
  // What the go asked for; ponder is cleared again by ponderhit.
  std::atomic<bool> infinite, ponder;
};

// What the reading thread owns for the life of the process.
struct FrontEnd {
  Board board;
  Undo undo;
  Thread* threads;
  int multiPV;
  int chess960;
  GoRequest request;
  pthread_t goThread;
  bool goThreadStarted;  // joined before the next go and at the end
};

extern const char* const StartPositionFEN;
extern const char* const EngineName;

// Start-up: every table, a 16 MB table, one search thread, the start position.
void initFrontEnd(FrontEnd* engine);
// The dialogue until quit or end of input.
int uciLoop(FrontEnd* engine);

// One line of at most size - 1 characters, cut at the first newline, carriage return
// or NUL. The rest of a longer line is consumed and the line is reported as overlong
// (false in *complete). Returns false at end of input.
bool readLine(FILE* stream, char* line, int size, bool* complete);
bool getInput(char* line);

// EvalFile: loads the network (the compiled-in one for <empty>) and answers; true
// when the network changed. uciSetEvalFile also clears what the old network left in
// the caches and the table. The two print functions name the network in use and give
// the board's evaluation; the classic flavour has no network and prints nothing.
bool uciEvalFile(const char* value);
void uciSetEvalFile(FrontEnd* engine, const char* value);
void uciPrintNetwork(const char* user);
void uciPrintEvaluation(FrontEnd* engine);

// The option lines of the uci reply.
void printOptions();
void uciSetOption(std::string_view line, FrontEnd* engine);
void uciPosition(std::string_view line, Board* board, Undo* undo, int chess960);

// Body of the go thread.
void* uciGo(void* request);
// Fills limits from a go line and tells whether it asks to ponder; returns the number
// of legal moves of the board.
int parseGoCommand(const char* command, Board* board, int multiPVSetting, SearchLimits* limits, bool* ponder);

// The positions of the benchmark, searched in this order.
constexpr int BENCHMARK_COUNT = 50;
extern const char* const Benchmarks[BENCHMARK_COUNT];

void handleCommandLine(int argc, char** argv);
void runBenchmark(int argc, char** argv);
void runEvalBook(int argc, char** argv);
void printBoard(const Board* board);
void uciPerft(std::string_view line, Board* board);
// go perft: the count below each legal move, then the total.
void uciPerftDivide(std::string_view depthText, Board* board);
