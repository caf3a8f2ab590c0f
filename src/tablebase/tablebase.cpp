// The two gates through which the search and the root move choice use the tables.

#include "tablebase/tablebase.h"

#include <cstdio>

#include "board/movegen.h"
#include "search/limits.h"
#include "tablebase/probe.h"

// Turns boards into tablebase queries and the packed answers back into engine moves and search
// values. The search gate returns a bare WDL result; the root gate picks a move, plays it on a
// copy of the board and probes again for the reply. Both refuse castling rights and more pieces
// than TB_LARGEST, so with no tables registered neither reaches the prober.
int TB_PROBE_DEPTH = 0;
int ANALYSISMODE = 0;

namespace {

int pieceCount(const Board* board) { return popcount(board->colours[WHITE] | board->colours[BLACK]); }

Move engineMove(const Board* board, unsigned word) {
  const int from = int(TB_RESULT_FROM(word)), to = int(TB_RESULT_TO(word));
  if (TB_RESULT_EP(word)) return makeMove(from, board->epSquare, ENPASS_MOVE);
  // The promotion code counts the other way from the move's top two bits: 1 becomes 3, 4 becomes
  // 0.
  if (unsigned promotes = TB_RESULT_PROMOTES(word))
    return Move(makeMove(from, to, PROMOTION_MOVE) | (4 - promotes) << 14);
  return makeMove(from, to, NORMAL_MOVE);
}

// The tables' choice at the board as a root, or TB_PROBE_FAILED; counts the
// positions probed for it (the root and each legal move) in *probes.
unsigned probeRoot(const Board* board, unsigned* results, unsigned* probes) {
  if (board->castlingRooks || pieceCount(board) > TB_LARGEST) return TB_PROBE_FAILED;
  const TbPosition pos = tb_position_from_board(board, true);
  const unsigned result = tb_probe_root(pos.white, pos.black, pos.kings, pos.queens, pos.rooks, pos.bishops,
                                        pos.knights, pos.pawns, pos.halfmoveClock, pos.ep, pos.turn, results);
  if (result == TB_PROBE_FAILED) return result;
  unsigned moves = 0;
  while (moves < MAX_MOVES && results[moves] != TB_PROBE_FAILED) moves++;
  *probes += 1 + moves;
  return result;
}

int verdictValue(unsigned result) {
  // As the search values a won or lost node one ply below the root.
  if (TB_RESULT_WDL(result) == WDL_WIN) return TB_WIN_SCORE - 1;
  if (TB_RESULT_WDL(result) == WDL_LOSS) return -TB_WIN_SCORE + 1;
  // Cursed wins and blessed losses land here too, since the fifty-move rule makes them draws.
  return 0;
}

}  // namespace

unsigned tablebasesProbeWDL(const Board* board, int depth, int height) {
  const int pieces = pieceCount(board);
  // The depth limit holds back only the largest tables: with TB_LARGEST 6 and TB_PROBE_DEPTH 4,
  // six pieces at depth 3 are refused, five are probed.
  if (height == 0 || board->castlingRooks || board->halfmoveClock != 0 || pieces > TB_LARGEST ||
      (depth < TB_PROBE_DEPTH && pieces == TB_LARGEST))
    return TB_PROBE_FAILED;
  const TbPosition pos = tb_position_from_board(board, false);
  return tb_probe_wdl(pos.white, pos.black, pos.kings, pos.queens, pos.rooks, pos.bishops, pos.knights, pos.pawns,
                      pos.ep, pos.turn);
}

int tablebasesProbeDTZ(const Board* board, SearchLimits* limits, Move* best, Move* ponder, TablebaseVerdict* verdict) {
  unsigned results[MAX_MOVES + 1];
  unsigned probes = 0;
  const unsigned result = probeRoot(board, results, &probes);
  if (result == TB_PROBE_FAILED) return 0;

  // Strikes the moves whose WDL class differs from the root's; returning 0 leaves best, ponder and
  // verdict unwritten.
  if (ANALYSISMODE) {
    for (int k = 0; k < MAX_MOVES && results[k] != TB_PROBE_FAILED; k++) {
      if (TB_RESULT_WDL(results[k]) == TB_RESULT_WDL(result)) continue;
      const Move move = engineMove(board, results[k]);
      char text[8];
      moveToString(move, text, board->chess960);
      limits->skippedRootMoves[k] = move;
      std::printf("info string ignoring %s as per Syzygy\n", text);
    }
    return 0;
  }

  *best = engineMove(board, result);
  Board after = *board;
  Undo undo;
  applyMove(&after, *best, &undo);
  // Overwrites the root's list but adds to its count: 20 root moves and 5 replies give 21 + 6 =
  // 27.
  const unsigned reply = probeRoot(&after, results, &probes);
  *ponder = reply == TB_PROBE_FAILED ? NONE_MOVE : engineMove(&after, reply);
  if (verdict) *verdict = {verdictValue(result), probes};
  return 1;
}
