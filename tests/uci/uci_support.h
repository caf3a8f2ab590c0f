// Shared helpers of the front-end tests: the engine after its handshake, and the
// legal moves of a position in coordinate text, from the board code itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../support/engine_process.h"
#include "board/movegen.h"
#include "uci/uci.h"

using namespace engine_test;

inline void initFrontEndOnce() {
  static FrontEnd engine;
  static const bool done = (initFrontEnd(&engine), true);
  (void)done;
}

inline std::vector<std::string> legalMoveTexts(const std::string& fen, int chess960 = 0) {
  initFrontEndOnce();
  Board board;
  EXPECT_TRUE(boardFromFEN(&board, fen.c_str(), chess960)) << fen;
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(&board, moves);
  std::vector<std::string> texts;
  char text[6];
  for (int i = 0; i < count; i++) {
    moveToString(moves[i], text, board.chess960);
    texts.push_back(text);
  }
  return texts;
}

inline std::vector<std::string> splitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

inline bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// An engine that has answered uci and isready.
struct ReadyEngine : EngineProcess {
  ReadyEngine() {
    send("uci");
    EXPECT_TRUE(waitForPrefix("uciok", 10s));
    sync();
  }

  // Everything printed before readyok (readyok itself left out).
  std::vector<std::string> sync(Milliseconds timeout = 30s) {
    send("isready");
    std::vector<std::string> lines = readUntil("readyok", timeout);
    EXPECT_FALSE(lines.empty()) << "no readyok";
    if (!lines.empty() && lines.back() == "readyok") lines.pop_back();
    return lines;
  }

  // The reply lines of one command, up to the following readyok.
  std::vector<std::string> ask(const std::string& command) {
    send(command);
    return sync();
  }
};
