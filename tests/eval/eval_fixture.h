// A private search thread and the start-up tables for evaluation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "search/startup.h"
#include "search/thread.h"

// Builds the inputs of evaluation tests: a thread with a board, scores per term, and network
// weights as text. newThread points three stacks four entries into their arrays, so looking back
// up to four entries stays in bounds. EvalTest makes such a thread for each test; setup parses a
// FEN into its board, and terms calls setup and then scores both colours through one shared
// EvalInfo. TestWeights is filled first, then build() makes the strings a loader takes.
inline std::unique_ptr<Thread> newThread() {
  std::unique_ptr<Thread> thread(new Thread());
  thread->staticEvals = thread->staticEvalStack + 4;
  thread->playedMoves = thread->playedMoveStack + 4;
  thread->movedPieces = thread->movedPieceStack + 4;
  return thread;
}

// Network weights as numbers, written out in the compiled-in text format.
struct TestWeights {
  double layer1[PKNETWORK_LAYER1][PKNETWORK_INPUTS + 1];  // last column: bias
  double layer2[PKNETWORK_OUTPUTS][PKNETWORK_LAYER1 + 1];
  std::vector<std::string> text;
  // Points into text, so the pointers hold until text changes; a copied TestWeights would still
  // point at the strings of its source.
  const char* strings[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS];

  // Writes count and then count + 1 numbers, the last being the bias: 32 is followed by 33
  // numbers. Nine significant digits bring a float back unchanged.
  std::string line(const double* values, int count) {
    std::string s = std::to_string(count);
    char number[32];
    for (int k = 0; k <= count; k++) {
      std::snprintf(number, sizeof number, " %.9g", values[k]);
      s += number;
    }
    return s;
  }

  // Weights of both signs that do not sum to round numbers.
  void fillPattern() {
    for (int i = 0; i < PKNETWORK_LAYER1; i++)
      for (int k = 0; k <= PKNETWORK_INPUTS; k++) layer1[i][k] = ((k * 37 + i * 11) % 23 - 11) / 7.0;
    for (int o = 0; o < PKNETWORK_OUTPUTS; o++)
      for (int i = 0; i <= PKNETWORK_LAYER1; i++) layer2[o][i] = ((i * 7 + o * 5) % 13 - 6) * 1.37;
  }

  void build() {
    text.clear();
    for (int i = 0; i < PKNETWORK_LAYER1; i++) text.push_back(line(layer1[i], PKNETWORK_INPUTS));
    for (int o = 0; o < PKNETWORK_OUTPUTS; o++) text.push_back(line(layer2[o], PKNETWORK_LAYER1));
    // Taken after the last push_back, because a growing vector moves its strings.
    for (size_t i = 0; i < text.size(); i++) strings[i] = text[i].c_str();
  }
};

// Per-colour values of every term, computed in the driver's order.
struct TermScores {
  EvalInfo ei;
  int pawns[2], kingsPawns[2], knights[2], bishops[2], rooks[2], queens[2], kings[2];
  int passed[2], threats[2], space[2];
};

class EvalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
  void SetUp() override { thread = newThread(); }

  // Reuses the thread's one board, so a pointer from an earlier call then shows the new position.
  Board* setup(const std::string& fen) {
    EXPECT_TRUE(boardFromFEN(&thread->board, fen.c_str(), 0)) << fen;
    thread->board.thread = thread.get();
    return &thread->board;
  }

  TermScores terms(const std::string& fen) {
    Board* board = setup(fen);
    TermScores t;
    EvalInfo* ei = &t.ei;
    initEvalInfo(thread.get(), board, ei);
    EXPECT_EQ(ei->pawnKingEntry, nullptr);
    // Both colours finish a term before the next begins, so whatever it leaves in ei is there for
    // later terms.
    for (int c = WHITE; c <= BLACK; c++) t.pawns[c] = evaluatePawns(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.kingsPawns[c] = evaluateKingsPawns(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.knights[c] = evaluateKnights(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.bishops[c] = evaluateBishops(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.rooks[c] = evaluateRooks(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.queens[c] = evaluateQueens(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.kings[c] = evaluateKings(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.passed[c] = evaluatePassed(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.threats[c] = evaluateThreats(ei, board, c);
    for (int c = WHITE; c <= BLACK; c++) t.space[c] = evaluateSpace(ei, board, c);
    return t;
  }

  std::unique_ptr<Thread> thread;
};

// Packed scores print as (mg, eg) in failure messages.
struct Packed {
  int value;
  bool operator==(const Packed& o) const { return value == o.value; }
};
// Must share a namespace with Packed for GoogleTest to find it.
inline std::ostream& operator<<(std::ostream& os, const Packed& p) {
  return os << "(" << scoreMidgame(p.value) << ", " << scoreEndgame(p.value) << ")";
}
