// Start-up, the command loop, its locks, and the line-reading helpers.

#include "uci/uci.h"

#include <pthread.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "search/startup.h"
#include "search/thread.h"
#include "search/tt.h"

std::binary_semaphore READYLOCK{1};
std::binary_semaphore PONDERLOCK{1};

// Commands kept while an open-ended search runs; a GUI sends a handful at most.
constexpr size_t MAX_DEFERRED_COMMANDS = 1024;

const char* const StartPositionFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

void initFrontEnd(FrontEnd* engine) {
  initEngineTables();
  engine->threads = createThreadPool(1);
  if (!engine->threads) {
    std::fprintf(stderr, "could not allocate the search thread\n");
    std::exit(EXIT_FAILURE);
  }
  boardFromFEN(&engine->board, StartPositionFEN, 0);
  engine->multiPV = 1;
  engine->chess960 = 0;
}

bool readLine(FILE* stream, char* line, int size, bool* complete) {
  int length = 0, c = 0;
  bool cut = false;  // a NUL or carriage return ends the usable text
  *complete = true;
  while ((c = std::getc(stream)) != EOF && c != '\n') {
    if (c == '\0' || c == '\r') cut = true;
    if (cut) continue;
    if (length == size - 1) *complete = false;
    else line[length++] = char(c);
  }
  line[length] = '\0';
  return c != EOF || length > 0 || cut || !*complete;
}

bool getInput(char* line) {
  bool complete;
  while (readLine(stdin, line, INPUT_LINE_SIZE, &complete)) {
    if (complete) return true;
    // Handling a part of it could misread a move list or a clock.
    std::printf("info string input line longer than %d characters ignored\n", INPUT_LINE_SIZE - 1);
    std::fflush(stdout);
  }
  return false;
}

bool strEquals(const char* line, const char* word) { return std::strcmp(line, word) == 0; }

bool strStartsWith(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

bool strContains(const char* line, const char* word) { return std::strstr(line, word) != nullptr; }

static void printUciReply() {
  std::printf("id name Velmoran 13.07 (POPCNT)\n");
  std::printf("id author the Velmoran developers\n");
  printOptions();
  std::printf("uciok\n");
  std::fflush(stdout);
}

static void startGo(FrontEnd* engine, const char* line) {
  READYLOCK.acquire();
  PONDERLOCK.acquire();
  GoRequest* request = &engine->request;
  request->multiPV = engine->multiPV;
  std::snprintf(request->command, sizeof request->command, "%s", line);
  request->board = &engine->board;
  request->threads = engine->threads;

  // Without a thread to spare the search still runs, only it cannot be stopped.
  pthread_t thread;
  if (pthread_create(&thread, nullptr, uciGo, request) == 0) pthread_detach(thread);
  else uciGo(request);
}

static void endPondering() {
  IS_PONDERING.store(0);
  IS_PONDERING.notify_all();
}

// A stop that arrives while the go thread is still starting its search would be
// wiped out when the search clears its flags, so it is repeated until bestmove has
// been printed (READYLOCK is held exactly while a go runs).
static void stopSearch() {
  do {
    ABORT_SIGNAL.store(1);
    endPondering();
  } while (!READYLOCK.try_acquire_for(std::chrono::milliseconds(1)));
  READYLOCK.release();
}

// Whether a search runs that only stop or ponderhit can end (infinite or ponder).
static bool openEndedSearchRuns(const FrontEnd* engine) {
  PONDERLOCK.acquire();  // a go just started has read its limits
  const bool openEnded = engine->request.openEnded.load();
  PONDERLOCK.release();
  return openEnded;
}

// isready waits for a running search to finish, except for one that only stop or
// ponderhit can end: waiting there would never read that stop.
static void answerReady(const FrontEnd* engine) {
  const bool waitForSearch = !openEndedSearchRuns(engine);
  if (waitForSearch) READYLOCK.acquire();
  std::printf("readyok\n");
  std::fflush(stdout);
  if (waitForSearch) READYLOCK.release();
}

// The commands that wait for a running search to end before they touch the board,
// the options or the tables.
static bool waitsForSearch(const char* line) {
  return strEquals(line, "ucinewgame") || strStartsWith(line, "setoption") || strStartsWith(line, "position") ||
         strStartsWith(line, "go") || strStartsWith(line, "perft") || strStartsWith(line, "print");
}

// Handles one command; false for quit.
static bool handleCommand(FrontEnd* engine, const char* line) {
  if (strEquals(line, "uci")) printUciReply();
  else if (strEquals(line, "isready")) answerReady(engine);
  else if (strEquals(line, "ucinewgame")) {
    READYLOCK.acquire();
    resetThreadPool(engine->threads);
    clearTT();
    READYLOCK.release();
  } else if (strStartsWith(line, "setoption")) {
    READYLOCK.acquire();
    uciSetOption(line, engine);
    std::fflush(stdout);
    READYLOCK.release();
  } else if (strStartsWith(line, "position")) {
    READYLOCK.acquire();
    uciPosition(line, &engine->board, &engine->undo, engine->chess960);
    READYLOCK.release();
  } else if (strStartsWith(line, "go")) startGo(engine, line);
  else if (strEquals(line, "ponderhit")) {
    PONDERLOCK.acquire();
    endPondering();
    PONDERLOCK.release();
  } else if (strEquals(line, "stop")) stopSearch();
  else if (strEquals(line, "quit")) return false;
  else if (strStartsWith(line, "perft")) {
    // The lock orders the board's use after the last search's writes to it, and
    // makes a perft or print sent during a search wait instead of racing it.
    READYLOCK.acquire();
    uciPerft(line, &engine->board);
    READYLOCK.release();
  } else if (strStartsWith(line, "print")) {
    READYLOCK.acquire();
    printBoard(&engine->board);
    uciPrintNetwork("print");
    uciPrintEvaluation(engine);
    std::fflush(stdout);
    READYLOCK.release();
  }
  return true;
}

// Handles the kept commands in order while no open-ended search runs (one of them
// may start such a search again).
static void runDeferred(FrontEnd* engine, std::deque<std::string>& deferred) {
  while (!deferred.empty() && !openEndedSearchRuns(engine)) {
    const std::string line = std::move(deferred.front());
    deferred.pop_front();
    handleCommand(engine, line.c_str());
  }
}

int uciLoop(FrontEnd* engine) {
  char line[INPUT_LINE_SIZE];
  // Commands that must wait for an open-ended search: waiting for it at once would
  // never read the stop or ponderhit that ends it, so they wait here, in order.
  std::deque<std::string> deferred;
  while (getInput(line)) {
    runDeferred(engine, deferred);
    if (waitsForSearch(line) && (!deferred.empty() || openEndedSearchRuns(engine))) {
      if (deferred.size() < MAX_DEFERRED_COMMANDS) deferred.emplace_back(line);
      else
        std::printf("info string more than %zu commands wait for the search, ignored: %s\n", MAX_DEFERRED_COMMANDS,
                    line);
      std::fflush(stdout);
      continue;
    }
    if (!handleCommand(engine, line)) break;
    runDeferred(engine, deferred);  // after a stop the search has ended
  }
  // A search still running is told to stop but not waited for.
  ABORT_SIGNAL.store(1);
  endPondering();
  return 0;
}
