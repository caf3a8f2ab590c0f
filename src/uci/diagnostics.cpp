// The print and perft commands of the dialogue.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/movegen.h"
#include "uci/uci.h"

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

void uciPerft(const char* line, Board* board) {
  const char* number = std::strlen(line) > 6 ? line + 6 : "";
  const long long depth = std::min<long long>(std::strtoll(number, nullptr, 10), PERFT_MAX_DEPTH);
  std::printf("%llu\n", depth < 1 ? 1ull : (unsigned long long)perft(board, int(depth)));
  std::fflush(stdout);
}
