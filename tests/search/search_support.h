// Shared helpers of the search tests: one-time start-up tables, a pool with a
// position loaded, move text, and an independent brute-force mate solver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "eval/network.h"
#include "eval/psqt.h"
#include "search/search.h"
#include "search/startup.h"
#include "search/timeman.h"

// Some searches want more depth where the network's evaluation leads the pruning.
#if VELMORAN_NNUE
constexpr bool NetworkFlavour = true;
#else
constexpr bool NetworkFlavour = false;
#endif

inline Board boardOf(const std::string& fen) {
  initEngineTables();
  Board board;
  std::memset(static_cast<void*>(&board), 0, sizeof board);
  EXPECT_TRUE(boardFromFEN(&board, fen.c_str(), 0)) << fen;
  return board;
}

inline std::string moveText(Move move) {
  char text[8];
  moveToString(move, text, 0);
  return text;
}

inline std::vector<Move> legalMoves(Board board) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(&board, moves);
  return std::vector<Move>(moves, moves + count);
}

inline Move findMove(const Board& board, const std::string& text) {
  for (Move move : legalMoves(board))
    if (moveText(move) == text) return move;
  return NONE_MOVE;
}

inline void playMoves(Board* board, const std::vector<std::string>& moves) {
  Undo undo;
  for (const std::string& text : moves) {
    const Move move = findMove(*board, text);
    ASSERT_NE(move, NONE_MOVE) << text;
    applyMove(board, move, &undo);
  }
}

// A pool with its search-owned pieces, freed at scope end.
struct Pool {
  Thread* threads;
  SearchLimits limits{};
  explicit Pool(int count) : threads(createThreadPool(count)) {
    initEngineTables();
    limits.multiPV = 1;
    limits.movesToGo = -1;
    limits.start = getRealTime();
  }
  ~Pool() { deleteThreadPool(threads); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Sets every thread up for a search of board, as getBestMove does.
  Thread* prepare(Board* board) {
    newSearchThreadPool(threads, board, &limits, threads->progress);
    std::memset(static_cast<void*>(threads->progress), 0, sizeof(SearchProgress));
    threads->progress->startTime = limits.start;
    return threads;
  }

  Move bestMoveAtDepth(Board* board, int depth, Move* ponder = nullptr) {
    limits.useDepthLimit = 1;
    limits.maxDepth = depth;
    Move best, reply;
    getBestMove(threads, board, &limits, &best, &reply);
    if (ponder) *ponder = reply;
    return best;
  }
};

inline bool isCheckmate(Board board) { return board.checkers && legalMoves(board).empty(); }

// Every move of the line is legal where it stands.
inline void expectLegalLine(Board board, const Move* line, int length) {
  for (int i = 0; i < length; i++) {
    const std::vector<Move> moves = legalMoves(board);
    ASSERT_NE(std::find(moves.begin(), moves.end(), line[i]), moves.end()) << "ply " << i << " " << moveText(line[i]);
    Undo undo;
    applyMove(&board, line[i], &undo);
  }
}

// Whether the side to move mates within `moves` of its own moves, whatever the defence.
inline bool mateWithin(Board* board, int moves) {
  if (moves == 0) return false;
  for (Move move : legalMoves(*board)) {
    Undo undo;
    applyMove(board, move, &undo);
    const std::vector<Move> replies = legalMoves(*board);
    bool mates = replies.empty() ? board->checkers != 0 : true;
    for (size_t i = 0; mates && i < replies.size(); i++) {
      Undo replyUndo;
      applyMove(board, replies[i], &replyUndo);
      mates = mateWithin(board, moves - 1);
      revertMove(board, replies[i], &replyUndo);
    }
    revertMove(board, move, &undo);
    if (mates) return true;
  }
  return false;
}
