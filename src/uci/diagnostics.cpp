// The print and perft commands of the dialogue.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "board/movegen.h"
#include "uci/uci.h"
#include "uci/words.h"

// Deep enough for any count that can finish, and shallow enough that the hash
// history and the stack never run out however long the line is.
constexpr int PERFT_MAX_DEPTH = 32;

void printBoard(const Board* board) {
  static const char* const Separator = "\n     |----|----|----|----|----|----|----|----|";
  for (int rank = 7; rank >= 0; rank--) {
    std::printf("%s\n   %d ", Separator, rank + 1);
    for (int file = 0; file < 8; file++) {
      const int piece = board->squares[rank * 8 + file];
      if (piece == EMPTY) std::printf("|    ");
      else if (pieceColour(piece) == WHITE) std::printf("| *%c ", PieceLabel[WHITE][pieceType(piece)]);
      else std::printf("|  %c ", PieceLabel[BLACK][pieceType(piece)]);
    }
    std::printf("|");
  }
  std::printf("%s\n        A    B    C    D    E    F    G    H\n", Separator);

  char fen[128];
  boardToFEN(board, fen);
  std::printf("\n%s\n\n", fen);
  std::fflush(stdout);
}

namespace {

// A depth below 1, or no number, counts the root alone.
int perftDepth(std::string_view text) {
  const std::string digits(text);
  return int(std::clamp<long long>(std::strtoll(digits.c_str(), nullptr, 10), 0, PERFT_MAX_DEPTH));
}

}  // namespace

void uciPerft(std::string_view line, Board* board) {
  Words words{line};
  words.next();  // the word perft
  const int depth = perftDepth(words.next());
  std::printf("%llu\n", (unsigned long long)perft(board, depth));
  std::fflush(stdout);
}

void uciPerftDivide(std::string_view depthText, Board* board) {
  const int depth = perftDepth(depthText);
  // At depth 0 the root is the one node, below no move.
  Move moves[MAX_MOVES];
  const int count = depth > 0 ? genAllLegalMoves(board, moves) : 0;
  uint64_t total = depth == 0;
  char text[6];
  for (int i = 0; i < count; i++) {
    Undo undo;
    applyMove(board, moves[i], &undo);
    const uint64_t nodes = perft(board, depth - 1);
    revertMove(board, moves[i], &undo);
    moveToString(moves[i], text, board->chess960);
    std::printf("%s: %llu\n", text, (unsigned long long)nodes);
    total += nodes;
  }
  std::printf("\nNodes searched: %llu\n", (unsigned long long)total);
  std::fflush(stdout);
}
