// A private search thread and the start-up tables for evaluation tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/board.h"
#include "eval/evaluate.h"
#include "eval/network.h"
#include "search/thread.h"

inline void initTablesOnce() {
  static const bool done = [] {
    initAttacks();
    initMasks();
    initEval();
    initZobrist();
    initPKNetwork();
    return true;
  }();
  (void)done;
}

inline std::unique_ptr<Thread> newThread() {
  std::unique_ptr<Thread> thread(new Thread());
  thread->staticEvals = thread->staticEvalStack + 4;
  thread->playedMoves = thread->playedMoveStack + 4;
  thread->movedPieces = thread->movedPieceStack + 4;
  return thread;
}

// Per-colour values of every term, computed in the driver's order.
struct TermScores {
  EvalInfo ei;
  int pawns[2], kingsPawns[2], knights[2], bishops[2], rooks[2], queens[2], kings[2];
  int passed[2], threats[2], space[2];
};

class EvalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initTablesOnce(); }
  void SetUp() override { thread = newThread(); }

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
inline std::ostream& operator<<(std::ostream& os, const Packed& p) {
  return os << "(" << scoreMidgame(p.value) << ", " << scoreEndgame(p.value) << ")";
}
