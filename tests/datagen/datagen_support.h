// Start-up tables, one search thread pool, and quiet standard output for the datagen tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/movegen.h"
#include "search/thread.h"
#include "uci/uci.h"

// The searches print info lines; they would bury the test output.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The engine's start-up once, and its thread pool for the life of the test binary.
inline Thread* datagenThreads() {
  static struct Engine {
    FrontEnd frontEnd;
    Engine() { initFrontEnd(&frontEnd); }
    ~Engine() { deleteThreadPool(frontEnd.threads); }
  } engine;
  return engine.frontEnd.threads;
}

// Every datagen test needs the start-up tables before its first board.
class DatagenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { datagenThreads(); }
};

// Plays moves given as text ("e2e4 e7e5"), each of which must be legal, the way a game does.
inline void playText(Board* board, const std::string& moves) {
  size_t at = 0;
  while (at < moves.size()) {
    const size_t end = std::min(moves.find(' ', at), moves.size());
    const std::string token = moves.substr(at, end - at);
    at = end + 1;
    Move list[MAX_MOVES];
    const int count = genAllLegalMoves(board, list);
    Move found = NONE_MOVE;
    char text[6];
    for (int i = 0; i < count; i++) {
      moveToString(list[i], text, 0);
      if (token == text) found = list[i];
    }
    ASSERT_NE(found, NONE_MOVE) << token;
    Undo undo;
    applyMove(board, found, &undo);
  }
}
