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
#include "search/thread.h"
#include "uci/uci.h"
#if VELMORAN_NNUE
#include "eval/nnue/network.h"
#endif

using namespace engine_test;

// Sanitizer builds reserve terabytes of address space, so limits on it cannot be tried there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORAN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORAN_SANITIZED 1
#endif
#endif

inline void initFrontEndOnce() {
  static FrontEnd engine;
  static const bool done = (initFrontEnd(&engine), true);
  (void)done;
}

// The lines the network flavour adds: print names the network and gives the
// evaluation, computed here by the same code; the classic flavour adds none.
inline std::vector<std::string> printedNetworkLines(const std::string& fen) {
#if VELMORAN_NNUE
  initFrontEndOnce();
  Board board;
  EXPECT_TRUE(boardFromFEN(&board, fen.c_str(), 0)) << fen;
  Thread* thread = createThreadPool(1);
  const int eval = evaluateBoard(thread, &board);
  deleteThreadPool(thread);
  char description[512];
  describeNetwork(activeNetwork(), description, sizeof description);
  return {std::string("info string print uses network ") + description,
          "info string evaluation " + std::to_string(eval) + " cp for the side to move"};
#else
  (void)fen;
  return {};
#endif
}

// The reply to an EvalFile value that names no file.
inline std::vector<std::string> evalFileReplyForMissingFile(const std::string& value) {
#if VELMORAN_NNUE
  initFrontEndOnce();
  char description[512];
  describeNetwork(activeNetwork(), description, sizeof description);
  return {"info string Error: EvalFile " + value + " not loaded: cannot open " + value + ": No such file or directory",
          std::string("info string network in use stays ") + description};
#else
  return {"info string Error: NNUE is disabled for this binary", "info string set EvalFile to " + value};
#endif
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

  // A sanitizer build reports races and memory faults on standard error.
  ~ReadyEngine() {
    closeInput();
    waitExit(20s);
    EXPECT_EQ(errors().find("Sanitizer"), std::string::npos) << errors();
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

// The board after playing the moves (coordinate text) from the FEN; false in *ok
// when one of them is not legal.
inline Board boardAfter(const std::string& fen, const std::vector<std::string>& moves, int chess960, bool* ok) {
  initFrontEndOnce();
  Board board;
  *ok = boardFromFEN(&board, fen.c_str(), chess960);
  for (const std::string& text : moves) {
    if (!*ok) break;
    Move list[MAX_MOVES];
    const int count = genAllLegalMoves(&board, list);
    *ok = false;
    char candidate[6];
    for (int i = 0; i < count && !*ok; i++) {
      moveToString(list[i], candidate, board.chess960);
      if (text != candidate) continue;
      Undo undo;
      applyMove(&board, list[i], &undo);
      *ok = true;
    }
  }
  return board;
}

inline bool movesAreLegal(const std::string& fen, const std::vector<std::string>& moves, int chess960 = 0) {
  bool ok;
  boardAfter(fen, moves, chess960, &ok);
  return ok;
}

// What one go produced: its info lines and the words of its bestmove line.
struct GoOutcome {
  std::vector<std::string> infos;
  std::vector<std::string> bestmove;  // empty when none came in time
};

inline GoOutcome collectSearch(EngineProcess& engine, Milliseconds timeout = 60s) {
  GoOutcome outcome;
  std::vector<std::string> lines;
  if (std::optional<std::string> best = engine.waitForPrefix("bestmove", timeout, &lines)) {
    outcome.bestmove = splitWords(*best);
    lines.pop_back();
  }
  outcome.infos = lines;
  return outcome;
}

// A bestmove line names a legal move and, when it has one, a legal reply.
inline void expectLegalBestmove(const GoOutcome& outcome, const std::string& fen, int chess960 = 0) {
  const std::vector<std::string>& words = outcome.bestmove;
  ASSERT_GE(words.size(), 2u) << "no bestmove for " << fen;
  EXPECT_EQ(words[0], "bestmove");
  EXPECT_TRUE(words.size() == 2 || (words.size() == 4 && words[2] == "ponder"));
  std::vector<std::string> line(words.begin() + 1, words.begin() + 2);
  if (words.size() == 4) line.push_back(words[3]);
  EXPECT_TRUE(movesAreLegal(fen, line, chess960))
      << fen << ": " << words[1] << (words.size() == 4 ? " " + words[3] : "");
}

// One info line of a search: its fields and their order, and a principal variation of
// legal moves from the searched position.
inline void expectWellFormedInfo(const std::string& line, const std::string& fen, int chess960 = 0) {
  const std::vector<std::string> w = splitWords(line);
  ASSERT_GE(w.size(), 3u) << line;
  ASSERT_EQ(w[0], "info") << line;
  if (w[1] == "string") return;
  auto isNumber = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789", text[0] == '-') == std::string::npos && text != "-";
  };
  if (w.size() == 7 && w[3] == "currmove") {
    EXPECT_TRUE(isNumber(w[2]) && w[5] == "currmovenumber" && isNumber(w[6])) << line;
    EXPECT_TRUE(movesAreLegal(fen, {w[4]}, chess960)) << line;
    return;
  }
  size_t i = 1;
  auto expectField = [&](const char* name) {
    ASSERT_LT(i + 1, w.size()) << line;
    EXPECT_EQ(w[i], name) << line;
    EXPECT_TRUE(isNumber(w[i + 1])) << line;
    i += 2;
  };
  expectField("depth");
  expectField("seldepth");
  expectField("multipv");
  ASSERT_LT(i + 2, w.size()) << line;
  EXPECT_EQ(w[i], "score") << line;
  EXPECT_TRUE(w[i + 1] == "cp" || w[i + 1] == "mate") << line;
  EXPECT_TRUE(isNumber(w[i + 2])) << line;
  i += 3;
  if (w[i] == "lowerbound" || w[i] == "upperbound") i++;
  for (const char* name : {"time", "nodes", "nps", "tbhits", "hashfull"}) expectField(name);
  ASSERT_LT(i, w.size()) << line;
  EXPECT_EQ(w[i], "pv") << line;
  const std::vector<std::string> pv(w.begin() + i + 1, w.end());
  EXPECT_FALSE(pv.empty()) << line;
  EXPECT_TRUE(movesAreLegal(fen, pv, chess960)) << fen << ": " << line;
}

inline int infoValue(const std::string& line, const std::string& name) {
  const std::vector<std::string> w = splitWords(line);
  for (size_t i = 0; i + 1 < w.size(); i++)
    if (w[i] == name) return std::stoi(w[i + 1]);
  return -1;
}
