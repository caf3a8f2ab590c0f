// One self-play game at a fixed node budget per move: the moves, the scores, how it
// ended, and which of its positions are kept as training lines.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "board/board.h"
#include "record.h"

struct GameSettings {
  uint64_t nodes = 5000;  // per move
  int winScore = 1000;    // cp, White's view, for win adjudication
  int winPlies = 6;       // consecutive plies (so both sides agree)
  int drawFromPly = 80;   // draw adjudication starts here
  int drawScore = 10;     // cp, both ways
  int drawPlies = 12;
  int plyCap = 400;    // a draw once the game reaches this ply
  int skipPlies = 16;  // positions before this ply are not kept
};

enum class GameEnd {
  None,
  Checkmate,
  Stalemate,
  Repetition,
  FiftyMoves,
  DeadMaterial,
  WinAdjudicated,
  DrawAdjudicated,
  TablebaseAdjudicated,
  PlyCap,
  Stopped,  // interrupted from outside; the game is not written
};

// Runs of recent White's-view scores that adjudication looks at.
struct ScoreTrack {
  int whiteAhead = 0;  // consecutive plies with score >= winScore
  int blackAhead = 0;  // consecutive plies with score <= -winScore
  int level = 0;       // consecutive plies within +-drawScore
};

struct GamePly {
  std::string fen;
  PackedRecord record;  // the position and score; the result is filled in when written
  int whiteScore;       // cp, White's view
  Move move;            // the move chosen and played
  bool kept;
};

struct GameRecord {
  std::vector<GamePly> plies;
  GameEnd end = GameEnd::None;
  double whiteResult = 0.5;  // 1.0, 0.5 or 0.0
};

// The rules' verdict on the position to move (mate first, then the draw rules).
GameEnd ruleEnd(Board* board);
// With tables loaded, a position they cover ends the game: a win, a loss, or a draw
// (cursed wins and blessed losses included), White's view in whiteResult.
bool tablebaseResult(const Board* board, double* whiteResult);
// Either verdict before a move: sets the game's end and result and returns true.
bool positionEnds(Board* board, GameRecord* game);
void trackScore(ScoreTrack* track, int whiteScore, const GameSettings& settings);
// ply is the number of the position the score was given for, counted from the start position.
GameEnd adjudicationEnd(const ScoreTrack& track, int ply, const GameSettings& settings);
// The game's number of plies from the standard start, as the FEN's counters tell.
int gamePly(const Board* board);
// Whether a searched position becomes a training line.
bool keepPosition(const Board* board, int ply, int value, Move best, const GameSettings& settings);

// What ucinewgame clears: the table (with its age) and the thread records.
void newGame(Thread* threads);
// Plays from board (left at the final position) with threads, clearing the table and the
// thread records first. A stop flag set during the game ends it as Stopped.
GameRecord playGame(Thread* threads, Board* board, const GameSettings& settings,
                    const volatile std::sig_atomic_t* stop);
// The labelled lines of the kept positions: "<FEN> | <score> | <result>".
std::string gameLines(const GameRecord& game);
// The kept positions as 32-byte records, in the same order.
std::string gameRecords(const GameRecord& game);
// The value and best move of a search of the given node budget, from the side to move's view.
int searchPosition(Thread* threads, Board* board, uint64_t nodes, Move* best);
