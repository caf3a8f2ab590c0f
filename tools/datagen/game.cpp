/*
 * Plays one game of the engine against itself and turns it into labelled training data. Each turn
 * checks whether the position already ends the game, searches it, records it with its score, plays
 * the move and then tests for adjudication. Scores come from the search in the mover's view and
 * are stored in White's. The result is known only at the end, so gameLines and gameRecords attach
 * it to the kept positions afterwards.
 */
#include "game.h"

#include <cstdio>
#include <cstring>

#include "board/movegen.h"
#include "search/search.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebase/probe.h"
#include "tablebase/tablebase.h"

namespace {

// Scores at or beyond a tablebase win are mate or tablebase values, not evaluations.
bool isDecisiveValue(int value) { return value >= TB_WIN_BOUND || value <= -TB_WIN_BOUND; }

int whiteView(const Board* board, int value) { return board->turn == WHITE ? value : -value; }

void playOnBoard(Board* board, Move move) {
  // The undo data is dropped, as moves of the game are never taken back.
  Undo undo;
  applyMove(board, move, &undo);
  // Repetitions only reach back to the last irreversible move.
  if (board->halfmoveClock == 0) board->historyLength = 0;
  trimHashHistory(board);
}

// In a checkmate the side to move is the one mated, so White to move means 0.0. The other rule
// endings are draws.
double ruleResult(GameEnd end, const Board* board) {
  if (end != GameEnd::Checkmate) return 0.5;
  return board->turn == WHITE ? 0.0 : 1.0;
}

// Only a win needs the track: if White's run is not the live one, Black's reached the limit. Draw
// adjudication and the ply cap give 0.5.
double adjudicatedResult(GameEnd end, const ScoreTrack& track) {
  if (end != GameEnd::WinAdjudicated) return 0.5;
  return track.whiteAhead > 0 ? 1.0 : 0.0;
}

}  // namespace

GameEnd ruleEnd(Board* board) {
  Move moves[MAX_MOVES];
  // Tested before the draw rules, so a mate that also completes the fifty-move count is still a
  // mate.
  if (genAllLegalMoves(board, moves) == 0) return board->checkers ? GameEnd::Checkmate : GameEnd::Stalemate;
  if (boardDrawnByFiftyMoveRule(board)) return GameEnd::FiftyMoves;
  // With no search height, only a third occurrence counts.
  if (boardDrawnByRepetition(board, 0)) return GameEnd::Repetition;
  if (boardDrawnByInsufficientMaterial(board)) return GameEnd::DeadMaterial;
  return GameEnd::None;
}

bool tablebaseResult(const Board* board, double* whiteResult) {
  const int pieces = popcount(board->colours[WHITE] | board->colours[BLACK]);
  // The tables hold no positions with castling rights, so those are left to the search.
  if (TB_LARGEST == 0 || pieces > TB_LARGEST || board->castlingRooks) return false;
  const TbPosition position = tb_position_from_board(board, false);
  int success = 0;
  const int wdl = probe_wdl(&position, &success);  // -2 .. 2 for the side to move
  if (!success) return false;
  // Only 2 and -2 are decisive; 1 and -1 count as draws under the fifty-move rule. With Black to
  // move, a 2 becomes 1.0 here and 0.0 for White.
  const double result = wdl == 2 ? 1.0 : wdl == -2 ? 0.0 : 0.5;
  *whiteResult = board->turn == WHITE ? result : 1.0 - result;
  return true;
}

bool positionEnds(Board* board, GameRecord* game) {
  // Writes end even when no rule applies, resetting it to None, so a caller with its own verdict
  // must set it after this call.
  if ((game->end = ruleEnd(board)) != GameEnd::None) {
    game->whiteResult = ruleResult(game->end, board);
    return true;
  }
  if (!tablebaseResult(board, &game->whiteResult)) return false;
  game->end = GameEnd::TablebaseAdjudicated;
  return true;
}

// A single score outside a band resets that run to zero. With winScore 1000, a score of 1000
// extends White's run and clears Black's.
void trackScore(ScoreTrack* track, int whiteScore, const GameSettings& settings) {
  track->whiteAhead = whiteScore >= settings.winScore ? track->whiteAhead + 1 : 0;
  track->blackAhead = whiteScore <= -settings.winScore ? track->blackAhead + 1 : 0;
  const bool level = whiteScore <= settings.drawScore && whiteScore >= -settings.drawScore;
  track->level = level ? track->level + 1 : 0;
}

GameEnd adjudicationEnd(const ScoreTrack& track, int ply, const GameSettings& settings) {
  if (track.whiteAhead >= settings.winPlies || track.blackAhead >= settings.winPlies) return GameEnd::WinAdjudicated;
  if (ply >= settings.drawFromPly && track.level >= settings.drawPlies) return GameEnd::DrawAdjudicated;
  // ply is the position just searched, and its move has been played: with a cap of 400, the move
  // from ply 399 ends the game.
  if (ply + 1 >= settings.plyCap) return GameEnd::PlyCap;
  return GameEnd::None;
}

// With turn 0 at move 9 this gives 2 * 8 + 0 = 16, the first ply that the default skipPlies lets
// through.
int gamePly(const Board* board) { return 2 * (board->fullmoveNumber - 1) + board->turn; }

bool keepPosition(const Board* board, int ply, int value, Move best, const GameSettings& settings) {
  // Drops positions in check, with mate or table scores, or whose best move is tactical.
  return ply >= settings.skipPlies && !board->checkers && !isDecisiveValue(value) && !moveIsTactical(board, best);
}

int searchPosition(Thread* threads, Board* board, uint64_t nodes, Move* best) {
  SearchLimits limits;
  // Clears every limit, so that only the fields set below bound the search.
  std::memset(static_cast<void*>(&limits), 0, sizeof limits);
  limits.useNodeLimit = 1;
  limits.maxNodes = nodes;
  limits.multiPV = 1;
  limits.start = getRealTime();
  Move ponder;
  getBestMove(threads, board, &limits, best, &ponder);
  // The score stored for the depth the search reports as reached.
  return threads->progress->values[threads->progress->depth];
}

void newGame(Thread* threads) {
  resetThreadPool(threads);
  clearTT();
  // Table ages restart too, so that a game never depends on the games before it.
  Table.generation = 0;
}

GameRecord playGame(Thread* threads, Board* board, const GameSettings& settings,
                    const volatile std::sig_atomic_t* stop) {
  newGame(threads);
  GameRecord game;
  ScoreTrack track;
  for (int ply = gamePly(board);; ply++) {
    if (stop && *stop) {
      game.end = GameEnd::Stopped;
      // whiteResult is still the default 0.5 here, so callers must look at end before using the
      // result.
      return game;
    }
    if (positionEnds(board, &game)) return game;

    Move best;
    const int value = searchPosition(threads, board, settings.nodes, &best);
    const int whiteScore = whiteView(board, value);
    // Taken before the move is played, so FEN, record and score describe the searched position.
    // The 1 is a provisional draw result that gameRecords overwrites.
    game.plies.push_back({fenOf(*board), packRecord(board, whiteScore, 1), whiteScore, best,
                          keepPosition(board, ply, value, best, settings)});
    trackScore(&track, game.plies.back().whiteScore, settings);
    playOnBoard(board, best);
    if (const GameEnd end = adjudicationEnd(track, ply, settings); end != GameEnd::None) {
      // The move just played may have ended the game by rule or table; that verdict wins.
      if (!positionEnds(board, &game)) {
        game.end = end;
        game.whiteResult = adjudicatedResult(end, track);
      }
      return game;
    }
  }
}

std::string gameLines(const GameRecord& game) {
  // Exact comparison works because whiteResult is only ever assigned 1.0, 0.5 or 0.0.
  const char* const result = game.whiteResult == 1.0 ? "1.0" : game.whiteResult == 0.0 ? "0.0" : "0.5";
  std::string text;
  for (const GamePly& ply : game.plies)
    if (ply.kept) text += ply.fen + " | " + std::to_string(ply.whiteScore) + " | " + result + "\n";
  return text;
}

std::string gameRecords(const GameRecord& game) {
  // The result byte counts White's half points: 2 for a win, 1 for a draw, 0 for a loss.
  const uint8_t result = game.whiteResult == 1.0 ? 2 : game.whiteResult == 0.0 ? 0 : 1;
  std::string bytes;
  for (const GamePly& ply : game.plies) {
    if (!ply.kept) continue;
    // Patches a copy, leaving the const game unchanged.
    PackedRecord record = ply.record;
    record[RECORD_RESULT_OFFSET] = result;
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}
