// Start-up tables and a private thread for the tuning tools' tests.
#pragma once

#include <gtest/gtest.h>

#include "board/board.h"
#include "sample.h"
#include "search/startup.h"
#include "search/thread.h"

class ToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
  void SetUp() override { thread = createThreadPool(1); }
  void TearDown() override { deleteThreadPool(thread); }

  Board* setup(const char* fen) {
    EXPECT_TRUE(boardFromFEN(&thread->board, fen, 0)) << fen;
    thread->board.thread = thread;
    return &thread->board;
  }

  // Samples of the given quiet positions, with every reduction checked against the engine.
  Dataset samplesOf(const std::vector<const char*>& fens) {
    Dataset data;
    for (const char* fen : fens) {
      bool matches = false;
      EXPECT_TRUE(makeSample(thread, fen, 0.5f, 25.0f, &data, &matches)) << fen;
      EXPECT_TRUE(matches) << fen;
    }
    return data;
  }

  Thread* thread = nullptr;
};

// Quiet positions with pieces of every kind, pawn endings and drawish material.
inline const std::vector<const char*> QuietPositions = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqk1nr/1pp2pbp/3p2p1/p1n5/2PNP3/P1N4P/1P3PP1/R1BQKB1R w KQkq - 1 9",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 b - - 4 10",
    "6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 40",
    "8/5k2/3b4/8/3B4/4K3/5P2/8 b - - 0 50",
    "4r1k1/1p3ppp/p7/8/8/P7/1P3PPP/3R2K1 w - - 0 30",
    "2kr3r/ppp1q3/2n1b1pp/8/2B5/2N2Q2/PPP2PPP/2KR3R w - - 0 18",
    "8/8/4k3/8/2N5/8/4K3/8 w - - 0 60",
    "5rk1/p4ppp/1p6/8/8/1P6/P1Q2PPP/6K1 b - - 0 35",
};
