// Any text handed to boardFromFEN: it is rejected with the board untouched, or it
// gives a board whose derived fields match a recomputation, that survives a round
// trip through boardToFEN, and whose legal moves (two plies deep) make and unmake
// back to the same bytes while agreeing with the pseudo-legal generators.

#include <cstring>

#include "board/board_support.h"
#include "fuzz/fuzz_check.h"

namespace {

// Legal moves by the other road: every pseudo-legal move kept when it leaves no check.
int filteredPseudoLegalCount(Board* board) {
  Move moves[2 * MAX_MOVES];
  const int noisy = genAllNoisyMoves(board, moves);
  const int count = noisy + genAllQuietMoves(board, moves + noisy);
  int legal = 0;
  for (int i = 0; i < count; i++) {
    EXPECT_TRUE(moveIsPseudoLegal(board, moves[i])) << moveText(moves[i]) << " in " << fenOf(*board);
    Undo undo;
    applyMove(board, moves[i], &undo);
    legal += moveWasLegal(board);
    revertMove(board, moves[i], &undo);
  }
  return legal;
}

void walk(Board* board, int depth) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(board, moves);
  EXPECT_EQ(count, filteredPseudoLegalCount(board)) << fenOf(*board);
  if (depth == 0) return;
  const Board before = *board;
  for (int i = 0; i < count && !::testing::Test::HasFailure(); i++) {
    Undo undo;
    applyMove(board, moves[i], &undo);
    expectConsistent(*board);
    walk(board, depth - 1);
    revertMove(board, moves[i], &undo);
    EXPECT_TRUE(sameBoard(*board, before)) << moveText(moves[i]) << " in " << fenOf(before);
  }
}

void checkText(const std::string& text, int chess960) {
  Board board;
  std::memset(&board, 0xA5, sizeof board);
  const Board pattern = board;
  if (!boardFromFEN(&board, text.c_str(), chess960)) {
    EXPECT_EQ(std::memcmp(&board, &pattern, sizeof board), 0) << "rejected text changed the board";
    return;
  }
  expectConsistent(board);
  EXPECT_EQ(popcount(board.pieces[KING] & board.colours[WHITE]), 1);
  EXPECT_EQ(popcount(board.pieces[KING] & board.colours[BLACK]), 1);
  EXPECT_TRUE(board.epSquare == -1 || (board.epSquare >= 0 && board.epSquare < 64));

  Board again;
  const std::string fen = fenOf(board);
  EXPECT_TRUE(boardFromFEN(&again, fen.c_str(), board.chess960)) << fen;
  EXPECT_TRUE(sameBoard(again, board)) << fen;
  abortOnFailure();
  walk(&board, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  initEngineTables();
  const std::string text = inputText(data, size);
  checkText(text, 0);
  checkText(text, 1);
  abortOnFailure();
  return 0;
}
