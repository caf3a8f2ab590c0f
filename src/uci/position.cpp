// The position command: a start position or FEN, then a list of moves.

#include <cctype>
#include <cstring>

#include "board/movegen.h"
#include "uci/uci.h"

// The legal move whose text is the token of the given length, or NONE_MOVE.
static Move findLegalMove(Board* board, const char* token, size_t length) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(board, moves);
  char text[6];
  for (int i = 0; i < count; i++) {
    moveToString(moves[i], text, board->chess960);
    if (std::strlen(text) == length && std::strncmp(text, token, length) == 0) return moves[i];
  }
  return NONE_MOVE;
}

static void playMoves(const char* list, Board* board, Undo* undo) {
  for (const char* token = list; *token;) {
    while (*token == ' ' || *token == '\t') token++;
    const size_t length = std::strcspn(token, " \t");
    if (length == 0) break;
    if (const Move move = findLegalMove(board, token, length)) applyMove(board, move, undo);
    // Repetitions only reach back to the last irreversible move.
    if (board->halfmoveClock == 0) board->historyLength = 0;
    trimHashHistory(board);
    token += length;
  }
}

void uciPosition(const char* line, Board* board, Undo* undo, int chess960) {
  if (const char* fen = std::strstr(line, "fen")) {
    const char* text = fen[3] ? fen + 4 : fen + 3;
    if (!boardFromFEN(board, text, chess960)) {
      const char* moves = std::strstr(text, "moves");
      int length = int(moves ? moves - text : std::strlen(text));
      while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) length--;
      std::printf("info string invalid FEN, position unchanged: \"%.*s\"\n", length, text);
      std::fflush(stdout);
      return;
    }
  } else if (strContains(line, "startpos")) boardFromFEN(board, StartPositionFEN, chess960);

  if (const char* moves = std::strstr(line, "moves ")) playMoves(moves + 6, board, undo);
}
