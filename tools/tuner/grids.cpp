/*
 * Prints tables by slot number through slotValue, so the text follows the same numbering that the
 * tuner fits. The start position is then evaluated twice on a pool of one thread, once for each
 * side to move.
 */
#include "grids.h"

#include "eval/evaluate.h"
#include "eval/score.h"
#include "sample.h"
#include "search/thread.h"

namespace {

constexpr const char* PieceNames[6] = {"Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};
constexpr const char* Halves[2] = {"middlegame", "endgame"};

int half(int packed, int which) { return which == 0 ? scoreMidgame(packed) : scoreEndgame(packed); }

void printBoard(FILE* out, int type, int which) {
  std::fprintf(out, "%s, %s\n", PieceNames[type], Halves[which]);
  for (int rank = 7; rank >= 0; rank--) {
    std::fprintf(out, "  %d", rank + 1);
    // A slot here is type * 64 plus the square, counted from a1 = 0 along the ranks; the pawn on
    // e4 reads slot 0 * 64 + 3 * 8 + 4 = 28.
    for (int file = 0; file < 8; file++) std::fprintf(out, " %5d", half(slotValue(type * 64 + rank * 8 + file), which));
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "         a     b     c     d     e     f     g     h\n");
}

// Rows of eight (mg, eg) pairs by distance 0..7, starting at a slot.
void printRows(FILE* out, const char* name, const char* rowName, int first, int tables, int rows) {
  for (int t = 0; t < tables; t++)
    for (int r = 0; r < rows; r++) {
      std::fprintf(out, "%s[%d][%s %d]:", name, t, rowName, r);
      for (int d = 0; d < 8; d++) {
        // Tables lie one after another, each with rows * 8 slots. With four rows, table 1, row 2,
        // distance 3 is (1 * 4 + 2) * 8 + 3 = 51 past first.
        const int v = slotValue(first + (t * rows + r) * 8 + d);
        std::fprintf(out, " (%d, %d)", scoreMidgame(v), scoreEndgame(v));
      }
      std::fprintf(out, "\n");
    }
}

// The static score for the side to move, as the search sees it.
int startScore(Thread* thread, const char* fen) {
  boardFromFEN(&thread->board, fen, 0);
  thread->board.thread = thread;
  const int white = evaluateBoardUncached(thread, &thread->board);
  // Tempo is added after the change of view, so it favours whoever is to move: a White score of 12
  // gives 12 + Tempo with White to move and -12 + Tempo with Black.
  return (thread->board.turn == WHITE ? white : -white) + Tempo;
}

}  // namespace

void printGrids(FILE* out) {
  for (int type = PAWN; type <= KING; type++)
    for (int which = 0; which < 2; which++) printBoard(out, type, which);
  std::fprintf(
      out,
      "\nKingShelter[king's file or not][file][distance 0..7], KingStorm[blocked][mirrored file][distance 0..7]\n");
  printRows(out, "KingShelter", "file", SHELTER_BASE, 2, 8);
  printRows(out, "KingStorm", "mirrored file", STORM_BASE, 2, 4);

  Thread* thread = createThreadPool(1);
  const int white = startScore(thread, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const int black = startScore(thread, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  std::fprintf(out, "\nstart position, static evaluation for the side to move: White to move %d, Black to move %d\n",
               white, black);
  deleteThreadPool(thread);
}
