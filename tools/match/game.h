// The arbiter: the game position with its repetition record, the rules that end
// a game, move text, and one game between two engines.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "engine.h"
#include "search/startup.h"
#include "timecontrol.h"

struct GamePosition {
  Board board;
  std::string startFen;
  std::string uciMoves;        // the moves played, as sent in "position ... moves"
  std::vector<uint64_t> keys;  // positions since the last capture or pawn move
};

enum class RuleState { Ongoing, Checkmate, Stalemate, Repetition, FiftyMoves, InsufficientMaterial };

// False when the FEN is not a position the board can hold. Under Chess960
// castling is written king-takes-rook, in the moves read and those written.
bool setPosition(GamePosition& pos, const std::string& fen, bool chess960 = false);
// The legal move whose coordinate text is token, or NONE_MOVE.
Move findMove(GamePosition& pos, const std::string& token);
void playMove(GamePosition& pos, Move move);
RuleState ruleState(GamePosition& pos);

// The move in standard algebraic notation, with + or # when it gives check or mate.
std::string moveToSan(const Board& board, Move move);

struct AdjudicationConfig {
  // Draw once the full-move number reaches drawMoveNumber and both engines have
  // scored within +-drawScore for their last drawMoveCount moves; 0 moves: off.
  int drawMoveNumber = 0, drawMoveCount = 0, drawScore = 0;
  // Loss for an engine that scored -resignScore or worse for its last
  // resignMoveCount moves (and, two-sided, its opponent +resignScore or better).
  int resignMoveCount = 0, resignScore = 0;
  bool resignTwoSided = false;
};

struct GameConfig {
  TimeControl tc;
  double marginMs = 50;
  int readyTimeoutMs = 10000;
  double hangTimeoutMs = 60000;
  AdjudicationConfig adjudication;
  bool chess960 = false;
  // Each engine thinks on the reply it predicted (go ponder) while its opponent
  // moves: ponderhit when the prediction comes true, stop and a new go when not.
  bool ponder = false;
};

enum class Outcome { WhiteWins, BlackWins, Draw, Aborted };
enum class Termination { Normal, Adjudication, TimeForfeit, IllegalMove, Crash, Hang };

constexpr double Unclocked = std::numeric_limits<double>::infinity();

struct GameRecord {
  std::string whiteName, blackName;
  std::string startFen;
  std::vector<std::string> san;
  std::vector<std::string> comments;  // per move: score, depth and time
  Outcome outcome = Outcome::Aborted;
  Termination termination = Termination::Normal;
  std::string reason;                // e.g. "White mates", "Black loses on time"
  bool faulted[2] = {false, false};  // by colour: the engine broke the protocol
  // By colour: the least time left on the clock at the end of a move, before its
  // increment; infinite without a clock.
  double lowestClockMs[2] = {Unclocked, Unclocked};
  // By colour: ponder searches started, and those ended by ponderhit.
  int ponderSearches[2] = {0, 0}, ponderHits[2] = {0, 0};
};

// Plays one game from the opening; both engines have been started. Between
// moves it gives up when stop is set (the outcome is then Aborted).
GameRecord playGame(Engine& white, Engine& black, const std::string& openingFen, const GameConfig& config,
                    const std::atomic<bool>& stop);

std::string resultText(Outcome outcome);  // "1-0", "0-1", "1/2-1/2", "*"
std::string terminationTag(Termination termination);
