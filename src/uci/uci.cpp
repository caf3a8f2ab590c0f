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
#include "uci/words.h"

std::binary_semaphore READYLOCK{1};
std::binary_semaphore PONDERLOCK{1};

// Commands kept while an open-ended search runs; a GUI sends a handful at most.
constexpr size_t MAX_DEFERRED_COMMANDS = 1024;

const char* const StartPositionFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const EngineName = "Velmoran 13.07 (POPCNT)";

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

namespace {

void printUciReply() {
  std::printf("id name %s\n", EngineName);
  std::printf("id author the Velmoran developers\n");
  printOptions();
  std::printf("uciok\n");
  std::fflush(stdout);
}

// The last go thread has released READYLOCK, so it is at its end or past it.
void joinGoThread(FrontEnd* engine) {
  if (engine->goThreadStarted) pthread_join(engine->goThread, nullptr);
  engine->goThreadStarted = false;
}

void startGo(FrontEnd* engine, std::string_view line) {
  READYLOCK.acquire();
  PONDERLOCK.acquire();
  joinGoThread(engine);
  GoRequest* request = &engine->request;
  request->multiPV = engine->multiPV;
  std::snprintf(request->command, sizeof request->command, "%.*s", int(line.size()), line.data());
  request->board = &engine->board;
  request->threads = engine->threads;

  // Without a thread to spare the search still runs, only it cannot be stopped.
  engine->goThreadStarted = pthread_create(&engine->goThread, nullptr, uciGo, request) == 0;
  if (!engine->goThreadStarted) uciGo(request);
}

void endPondering() {
  IS_PONDERING.store(0);
  IS_PONDERING.notify_all();
}

// Returns once the running search, if any, has printed its bestmove. Each wait is
// preceded by the action, so that it also reaches a search that was still starting
// (and would have cleared the flags) when it was first taken.
template <typename Action>
void untilSearchEnds(Action action) {
  do action();
  while (!READYLOCK.try_acquire_for(std::chrono::milliseconds(1)));
  READYLOCK.release();
}

void stopSearch() {
  untilSearchEnds([] {
    ABORT_SIGNAL.store(1);
    endPondering();
  });
}

// Whether a search runs that only stop or ponderhit can end (infinite or ponder).
bool openEndedSearchRuns(const FrontEnd* engine) {
  PONDERLOCK.acquire();  // a go just started has read its limits
  const bool openEnded = engine->request.openEnded.load();
  PONDERLOCK.release();
  return openEnded;
}

// isready waits for a running search to finish, except for one that only stop or
// ponderhit can end: waiting there would never read that stop.
void answerReady(const FrontEnd* engine) {
  const bool waitForSearch = !openEndedSearchRuns(engine);
  if (waitForSearch) READYLOCK.acquire();
  std::printf("readyok\n");
  std::fflush(stdout);
  if (waitForSearch) READYLOCK.release();
}

enum class Command { NONE, UCI, ISREADY, UCINEWGAME, SETOPTION, POSITION, GO, PONDERHIT, STOP, QUIT, PERFT, PRINT };

// A command is its first word; the words of those without arguments make up the
// whole line.
Command commandOf(std::string_view line) {
  struct CommandWord {
    std::string_view word;
    Command command;
    bool takesArguments;
  };
  static constexpr CommandWord Commands[] = {
      {"uci", Command::UCI, false},
      {"isready", Command::ISREADY, false},
      {"ucinewgame", Command::UCINEWGAME, false},
      {"setoption", Command::SETOPTION, true},
      {"position", Command::POSITION, true},
      {"go", Command::GO, true},
      {"ponderhit", Command::PONDERHIT, false},
      {"stop", Command::STOP, false},
      {"quit", Command::QUIT, false},
      {"perft", Command::PERFT, true},
      {"print", Command::PRINT, true},
  };
  Words words{line};
  const std::string_view word = words.next();
  for (const CommandWord& c : Commands)
    if (word == c.word && (c.takesArguments || words.remainder().empty())) return c.command;
  return Command::NONE;
}

// The commands that wait for a running search to end before they touch the board,
// the options or the tables.
bool waitsForSearch(Command command) {
  return command == Command::UCINEWGAME || command == Command::SETOPTION || command == Command::POSITION ||
         command == Command::GO || command == Command::PERFT || command == Command::PRINT;
}

// go perft counts moves instead of searching.
void handleGo(FrontEnd* engine, std::string_view line) {
  Words words{line};
  words.next();
  if (words.next() != "perft") return startGo(engine, line);
  READYLOCK.acquire();
  uciPerftDivide(words.remainder(), &engine->board);
  READYLOCK.release();
}

// Handles one command of a trimmed line; false for quit.
bool handleCommand(FrontEnd* engine, std::string_view line) {
  switch (commandOf(line)) {
    case Command::UCI: printUciReply(); break;
    case Command::ISREADY: answerReady(engine); break;
    case Command::UCINEWGAME:
      READYLOCK.acquire();
      resetThreadPool(engine->threads);
      clearTT();
      READYLOCK.release();
      break;
    case Command::SETOPTION:
      READYLOCK.acquire();
      uciSetOption(line, engine);
      std::fflush(stdout);
      READYLOCK.release();
      break;
    case Command::POSITION:
      READYLOCK.acquire();
      uciPosition(line, &engine->board, &engine->undo, engine->chess960);
      std::fflush(stdout);
      READYLOCK.release();
      break;
    case Command::GO: handleGo(engine, line); break;
    case Command::PONDERHIT:
      PONDERLOCK.acquire();
      engine->request.ponder.store(false);
      endPondering();
      PONDERLOCK.release();
      break;
    case Command::STOP: stopSearch(); break;
    case Command::QUIT: return false;
    case Command::PERFT:
      // The lock orders the board's use after the last search's writes to it, and
      // makes a perft or print sent during a search wait instead of racing it.
      READYLOCK.acquire();
      uciPerft(line, &engine->board);
      READYLOCK.release();
      break;
    case Command::PRINT:
      READYLOCK.acquire();
      printBoard(&engine->board);
      uciPrintNetwork("print");
      uciPrintEvaluation(engine);
      std::fflush(stdout);
      READYLOCK.release();
      break;
    case Command::NONE: break;
  }
  return true;
}

// Handles the kept commands in order while no open-ended search runs (one of them
// may start such a search again).
void runDeferred(FrontEnd* engine, std::deque<std::string>& deferred) {
  while (!deferred.empty() && !openEndedSearchRuns(engine)) {
    const std::string line = std::move(deferred.front());
    deferred.pop_front();
    handleCommand(engine, line);
  }
}

// At the end of input no stop or ponderhit can come: an infinite or pondering
// search is stopped and answers, any other runs to its end and answers (a mate
// search that did not find its mate included); then the kept commands run, each
// search they start finishing the same way.
void finishAtEndOfInput(FrontEnd* engine, std::deque<std::string>& deferred) {
  while (true) {
    PONDERLOCK.acquire();
    const bool stop = engine->request.infinite.load() || (engine->request.ponder.load() && IS_PONDERING.load());
    PONDERLOCK.release();
    if (stop) stopSearch();
    else untilSearchEnds(endPondering);
    if (deferred.empty()) return;
    const std::string line = std::move(deferred.front());
    deferred.pop_front();
    handleCommand(engine, line);
  }
}

}  // namespace

int uciLoop(FrontEnd* engine) {
  char input[INPUT_LINE_SIZE];
  // Commands that must wait for an open-ended search: waiting for it at once would
  // never read the stop or ponderhit that ends it, so they wait here, in order.
  std::deque<std::string> deferred;
  bool quit = false;
  while (!quit && getInput(input)) {
    const std::string_view line = trimBlanks(input);
    runDeferred(engine, deferred);
    if (waitsForSearch(commandOf(line)) && (!deferred.empty() || openEndedSearchRuns(engine))) {
      if (deferred.size() < MAX_DEFERRED_COMMANDS) deferred.emplace_back(line);
      else
        std::printf("info string more than %zu commands wait for the search, ignored: %.*s\n", MAX_DEFERRED_COMMANDS,
                    int(line.size()), line.data());
      std::fflush(stdout);
      continue;
    }
    quit = !handleCommand(engine, line);
    if (!quit) runDeferred(engine, deferred);  // after a stop the search has ended
  }
  // quit ends a running search at once; it still answers, once, before the process ends.
  if (quit) stopSearch();
  else finishAtEndOfInput(engine, deferred);
  joinGoThread(engine);
  return 0;
}
