// The position command: a start position or FEN, then a list of moves.

#include <cstring>
#include <string>

#include "board/movegen.h"
#include "uci/uci.h"
#include "uci/words.h"

namespace {

// The legal move whose text is the token, or NONE_MOVE.
Move findLegalMove(Board* board, std::string_view token) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(board, moves);
  char text[6];
  for (int i = 0; i < count; i++) {
    moveToString(moves[i], text, board->chess960);
    if (token == text) return moves[i];
  }
  return NONE_MOVE;
}

// Plays the moves up to the first that is not legal; the position reached so far is
// kept, since the moves after it would be played by the wrong side.
void playMoves(Words moves, Board* board, Undo* undo) {
  for (std::string_view token = moves.next(); !token.empty(); token = moves.next()) {
    const Move move = findLegalMove(board, token);
    if (move == NONE_MOVE) {
      std::printf("info string illegal move %.*s, the moves from it on are ignored\n", int(token.size()), token.data());
      return;
    }
    applyMove(board, move, undo);
    // Repetitions only reach back to the last irreversible move.
    if (board->halfmoveClock == 0) board->historyLength = 0;
    trimHashHistory(board);
  }
}

// The text of a FEN ends where the word moves begins.
std::string fenText(Words* words) {
  std::string_view rest = words->remainder();
  for (Words probe{rest}; !probe.rest.empty();) {
    const std::string_view word = probe.next();
    if (word != "moves") continue;
    words->rest = probe.rest;
    return std::string(trimBlanks(rest.substr(0, size_t(word.data() - rest.data()))));
  }
  words->rest = {};
  return std::string(rest);
}

}  // namespace

void uciPosition(std::string_view line, Board* board, Undo* undo, int chess960) {
  Words words{line};
  words.next();  // the word position
  const std::string_view start = words.next();
  if (start == "fen") {
    const std::string fen = fenText(&words);
    if (!boardFromFEN(board, fen.c_str(), chess960)) {
      std::printf("info string invalid FEN, position unchanged: \"%s\"\n", fen.c_str());
      return;
    }
    return playMoves(words, board, undo);
  }
  if (start == "startpos") boardFromFEN(board, StartPositionFEN, chess960);
  // Without startpos or fen the moves go on from the board as it is.
  else if (start != "moves") return;
  if (start == "moves" || words.next() == "moves") playMoves(words, board, undo);
}
