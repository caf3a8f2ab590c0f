/*
 * Referees one game between two running engines. playGame sets up the position, announces the game
 * to both engines and hands over to playMoves, which loops over asking the mover, judging the
 * reply, recording and playing the move, testing for an end and perhaps starting a ponder search.
 * GamePosition carries the board, the move text sent to engines and the keys used for repetition,
 * and playMove keeps the three in step. Each way out of the loop fills in the GameRecord through
 * finish, after which endPondering quiets an engine that is still thinking.
 */
#include "game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Indexed by colour, like the other two-element arrays here, with White first.
const char* const SideName[2] = {"White", "Black"};

// Expects a list of legal moves, so a capture that would expose the king does not count.
bool hasLegalEnpass(const Move* moves, int count) {
  return std::any_of(moves, moves + count, [](Move m) { return moveType(m) == ENPASS_MOVE; });
}

// Positions are the same when pieces, side, castling rights and the chance to
// capture en passant agree; the board keeps an en-passant square even when no
// legal capture uses it, so that key is taken out here.
uint64_t repetitionKey(Board& board) {
  // Without an en-passant square the hash has no such key to remove, and move generation is saved.
  if (board.epSquare == -1) return board.hash;
  Move moves[MAX_MOVES];
  int count = genAllLegalMoves(&board, moves);
  // The key was mixed in by XOR, so a second XOR with the key of the same file removes it.
  return hasLegalEnpass(moves, count) ? board.hash : board.hash ^ ZobristEnpassKeys[board.epSquare % 8];
}

// No sequence of moves can mate: bare kings, a single minor piece, or bishops
// alone that all stand on squares of one colour. Two knights can still mate.
bool deadMaterial(const Board& board) {
  // A pawn, rook or queen of either colour rules out a dead position at once.
  if (board.pieces[PAWN] | board.pieces[ROOK] | board.pieces[QUEEN]) return false;
  Bitboard bishops = board.pieces[BISHOP];
  if (!several(bishops | board.pieces[KNIGHT])) return true;
  // With more than one minor piece left, a knight keeps the game alive. A bishop on c1 against one
  // on f8 is dead, since both stand on dark squares.
  return !board.pieces[KNIGHT] && (!(bishops & LIGHT_SQUARES) || !(bishops & DARK_SQUARES));
}

// The string's order has to follow the numbering of the piece types.
char pieceLetter(int type) { return "PNBRQK"[type]; }

std::string squareText(int sq) {
  char text[3];
  squareToString(sq, text);
  return text;
}

// What one colour needs during a single game. The engine is borrowed from the caller and outlives
// this struct.
struct Side {
  Engine* engine;
  Clock clock;
  std::vector<int> scores;  // own view, one per move; missing scores break a run
  std::string pondering;    // the predicted reply the engine thinks on, empty when idle
};

bool lastScoresAll(const std::vector<int>& scores, int count, auto test) {
  // A count of 0 turns the test off; without this check all_of would accept an empty range. Too
  // few scores also fail.
  if (count <= 0 || int(scores.size()) < count) return false;
  return std::all_of(scores.end() - count, scores.end(), test);
}

// Lies outside the range of mate scores, which reach at most MateCp. The win test needs an
// explicit check for it, because 200000 would pass as a huge advantage.
constexpr int NoScore = MateCp * 2;

// A score of 34 at depth 18 after 1250 ms reads "+0.34/18 1.250s"; being mated in 3 at depth 20
// after 500 ms reads "-M3/20 0.500s".
std::string moveComment(const SearchReply& reply) {
  char text[64];
  const SearchInfo& info = reply.info;
  if (!info.hasScore) std::snprintf(text, sizeof text, "%.3fs", reply.elapsedMs / 1000);
  else if (info.mateIn)
    std::snprintf(text, sizeof text, "%sM%d/%d %.3fs", info.mateIn > 0 ? "+" : "-", std::abs(info.mateIn), info.depth,
                  reply.elapsedMs / 1000);
  else std::snprintf(text, sizeof text, "%+.2f/%d %.3fs", info.scoreCp / 100.0, info.depth, reply.elapsedMs / 1000);
  return text;
}

void finish(GameRecord& record, Outcome outcome, Termination termination, std::string reason) {
  record.outcome = outcome;
  record.termination = termination;
  record.reason = std::move(reason);
}

// The side to move loses for a fault of its engine, which is then restarted: a
// late engine may still be searching.
void forfeit(GameRecord& record, int side, Termination termination, const std::string& reason) {
  // Indexed by colour, not by engine; the caller that knows who had which colour uses it to decide
  // on the restart.
  record.faulted[side] = true;
  finish(record, side == WHITE ? Outcome::BlackWins : Outcome::WhiteWins, termination,
         std::string(SideName[side]) + reason);
}

const char* drawReason(RuleState state) {
  switch (state) {
    case RuleState::Stalemate: return "Draw by stalemate";
    case RuleState::Repetition: return "Draw by 3-fold repetition";
    case RuleState::FiftyMoves: return "Draw by fifty moves rule";
    default: return "Draw by insufficient mating material";
  }
}

bool ruleEnd(GameRecord& record, GamePosition& pos) {
  // Called after a move has been played, so the side that moved is the one not to move now. In a
  // checkmate that side is the winner.
  int mover = !pos.board.turn;
  RuleState state = ruleState(pos);
  if (state == RuleState::Ongoing) return false;
  if (state == RuleState::Checkmate)
    finish(record, mover == WHITE ? Outcome::WhiteWins : Outcome::BlackWins, Termination::Normal,
           std::string(SideName[mover]) + " mates");
  else finish(record, Outcome::Draw, Termination::Normal, drawReason(state));
  return true;
}

// Judges by the engines' own scores after the mover's latest one was added. With resignScore 1000
// and resignMoveCount 3, mover scores of -1000, -1200 and -1500 lose the game, while a single -900
// or a missing score among the three prevents it.
bool adjudicated(GameRecord& record, const GamePosition& pos, const Side sides[2], int mover,
                 const AdjudicationConfig& adj) {
  const std::vector<int>& own = sides[mover].scores;
  const std::vector<int>& other = sides[!mover].scores;
  auto losing = [&](int s) { return s != NoScore && s <= -adj.resignScore; };
  auto winning = [&](int s) { return s != NoScore && s >= adj.resignScore; };
  // In two-sided mode the opponent's last scores must agree, so one engine's misjudgement alone
  // does not end the game.
  if (lastScoresAll(own, adj.resignMoveCount, losing) &&
      (!adj.resignTwoSided || lastScoresAll(other, adj.resignMoveCount, winning))) {
    finish(record, mover == WHITE ? Outcome::BlackWins : Outcome::WhiteWins, Termination::Adjudication,
           std::string(SideName[mover]) + " resigns");
    return true;
  }
  auto level = [&](int s) { return s != NoScore && std::abs(s) <= adj.drawScore; };
  // Both sides need a full run of level scores. The count is tested for zero here as well, so a
  // disabled rule skips the board and score checks.
  if (adj.drawMoveCount > 0 && pos.board.fullmoveNumber >= adj.drawMoveNumber &&
      lastScoresAll(own, adj.drawMoveCount, level) && lastScoresAll(other, adj.drawMoveCount, level)) {
    finish(record, Outcome::Draw, Termination::Adjudication, "Draw by adjudication");
    return true;
  }
  return false;
}

// Both engines are told a new game begins; false, with the game forfeited by
// the first engine that fails.
bool openGame(GameRecord& record, Side sides[2], int readyTimeoutMs) {
  // White is asked first, and a failure there returns before Black is contacted, so one engine at
  // most is blamed.
  for (int side : {WHITE, BLACK}) {
    EngineStatus status = newGame(*sides[side].engine, readyTimeoutMs);
    if (status == EngineStatus::Crashed) forfeit(record, side, Termination::Crash, "'s engine crashed");
    if (status == EngineStatus::Timeout) forfeit(record, side, Termination::Hang, "'s engine does not answer isready");
    if (status != EngineStatus::Ok) return false;
  }
  return true;
}

// The move of a reply that keeps to the rules, charged to the mover's clock;
// otherwise NONE_MOVE with the game forfeited by the mover.
Move judgeReply(GameRecord& record, int mover, const SearchReply& reply, double timeout, Clock& clock,
                const GameConfig& config, GamePosition& pos) {
  // Decides what silence means: with a clock or a fixed move time it is a loss on time, otherwise
  // there was no limit to break and it is a hang.
  bool timed = config.tc.clocked || config.tc.moveTimeMs > 0;
  if (reply.status == EngineStatus::Crashed) {
    forfeit(record, mover, Termination::Crash, "'s engine crashed");
  } else if (reply.status == EngineStatus::Timeout && !timed) {
    forfeit(record, mover, Termination::Hang,
            "'s engine hangs: no bestmove within " + std::to_string(std::lround(timeout)) + " ms");
  } else if (reply.status == EngineStatus::Timeout || !chargeMove(config.tc, clock, reply.elapsedMs, config.marginMs)) {
    forfeit(record, mover, Termination::TimeForfeit, " loses on time");
  } else if (Move move = findMove(pos, reply.bestmove); move != NONE_MOVE) {
    return move;
  } else {
    forfeit(record, mover, Termination::IllegalMove,
            reply.bestmove.empty() ? " sends a bestmove without a move" : " makes an illegal move: " + reply.bestmove);
  }
  return NONE_MOVE;
}

// The mover's answer. A pondering engine whose prediction came true gets
// ponderhit, and its clock runs from there; otherwise its ponder search is
// stopped, its bestmove dropped, and it searches the real position.
SearchReply askForMove(GameRecord& record, Side& side, int mover, const std::string& lastMove,
                       const std::string& position, const std::string& go, double timeout, int readyTimeoutMs) {
  if (!side.pondering.empty()) {
    // exchange empties the prediction whether it was right or not, so no later call takes the
    // engine for pondering.
    const bool hit = std::exchange(side.pondering, std::string()) == lastMove;
    record.ponderHits[mover] += hit;
    // The engine already has this position and its clocks from the ponder command, so position and
    // go are not sent again.
    if (hit) return answerTo(*side.engine, "ponderhit", timeout);
    // The bestmove of the abandoned search must be read here; otherwise the next search would take
    // it as its own answer.
    SearchReply dropped = answerTo(*side.engine, "stop", readyTimeoutMs);
    // A failed stop is handed back as the mover's reply, and judgeReply then forfeits the game.
    if (dropped.status != EngineStatus::Ok) return dropped;
  }
  return search(*side.engine, position, go, timeout);
}

// After its move an engine thinks on the reply it predicted, when that is legal;
// its go carries the clocks as they stand.
void startPondering(GameRecord& record, Side sides[2], int mover, const SearchReply& reply, GamePosition& pos,
                    const std::string& position, const GameConfig& config) {
  // The position already includes the mover's own move, so findMove tests the prediction as a move
  // of the opponent.
  if (!config.ponder || reply.ponder.empty() || findMove(pos, reply.ponder) == NONE_MOVE) return;
  const std::string go = goCommand(config.tc, sides[WHITE].clock, sides[BLACK].clock, mover == WHITE);
  // Puts "ponder" right after "go": "go wtime 1000" becomes "go ponder wtime 1000". This relies on
  // goCommand's text starting with "go".
  const std::string ponderGo = "go ponder" + go.substr(std::string("go").size());
  // On a failed write pondering stays empty, so the engine's next turn takes the ordinary search
  // path and the failure is judged there.
  if (!startSearch(*sides[mover].engine, position + " " + reply.ponder, ponderGo)) return;
  sides[mover].pondering = reply.ponder;
  record.ponderSearches[mover]++;
}

// A game that ends while an engine ponders: the engine is stopped and its
// bestmove drained, so that it is ready for the next game; one that does not
// answer is marked for a restart.
void endPondering(GameRecord& record, Side sides[2], int readyTimeoutMs) {
  for (int side : {WHITE, BLACK}) {
    if (sides[side].pondering.empty()) continue;
    // Cleared before the stop is sent, so the side counts as idle whatever the answer. A failure
    // marks the engine but leaves the game's outcome as it was.
    sides[side].pondering.clear();
    if (answerTo(*sides[side].engine, "stop", readyTimeoutMs).status != EngineStatus::Ok) record.faulted[side] = true;
  }
}

void playMoves(GameRecord& record, GamePosition& pos, Side sides[2], const GameConfig& config,
               const std::atomic<bool>& stop) {
  const std::string prefix = "position fen " + record.startFen;
  std::string lastMove;
  // The flag is read between moves, so a search in progress is first waited for.
  while (!stop.load()) {
    int mover = pos.board.turn;
    Side& side = sides[mover];
    // Each search gets the start position and the whole list of moves, so the engine sees earlier
    // positions and can judge repetitions itself.
    std::string position = pos.uciMoves.empty() ? prefix : prefix + " moves " + pos.uciMoves;
    std::string go = goCommand(config.tc, sides[WHITE].clock, sides[BLACK].clock, mover == WHITE);
    double timeout = searchTimeout(config.tc, side.clock, config.marginMs, config.hangTimeoutMs);
    SearchReply reply = askForMove(record, side, mover, lastMove, position, go, timeout, config.readyTimeoutMs);
    // Taken before judgeReply charges the clock, because the record wants the time left before the
    // increment.
    const double left = side.clock.remainingMs - reply.elapsedMs;
    Move move = judgeReply(record, mover, reply, timeout, side.clock, config, pos);
    if (move == NONE_MOVE) return;
    if (config.tc.clocked) record.lowestClockMs[mover] = std::min(record.lowestClockMs[mover], std::max(left, 0.0));
    // Notation needs the board before the move: the moving piece, the captured piece and rival
    // pieces are read from it. Hence this comes ahead of playMove.
    record.san.push_back(moveToSan(pos.board, move));
    record.comments.push_back(moveComment(reply));
    // A missing score still takes a place in the list, so it interrupts a run instead of joining
    // the scores around it.
    side.scores.push_back(reply.info.hasScore ? reply.info.scoreCp : NoScore);
    lastMove = reply.bestmove;
    playMove(pos, move);
    // The rules of chess come first, so a mate on the board is recorded as a mate and not as a
    // resignation.
    if (ruleEnd(record, pos) || adjudicated(record, pos, sides, mover, config.adjudication)) return;
    startPondering(record, sides, mover, reply, pos, prefix + " moves " + pos.uciMoves, config);
  }
  // Reached by the stop flag alone; the other ends of the game return from inside the loop.
  finish(record, Outcome::Aborted, Termination::Normal, "Game stopped");
}

}  // namespace

// Also resets the move list and the keys, so one GamePosition can serve many positions in turn.
// The start position enters as the first key and counts as its own first occurrence.
bool setPosition(GamePosition& pos, const std::string& fen, bool chess960) {
  if (!boardFromFEN(&pos.board, fen.c_str(), chess960)) return false;
  pos.startFen = fen;
  pos.uciMoves.clear();
  pos.keys.assign(1, repetitionKey(pos.board));
  return true;
}

// Compares written moves instead of decoding the token, so malformed text, an empty token and
// illegal moves all end in NONE_MOVE.
Move findMove(GamePosition& pos, const std::string& token) {
  Move moves[MAX_MOVES];
  int count = genAllLegalMoves(&pos.board, moves);
  for (int i = 0; i < count; i++) {
    char text[8];
    moveToString(moves[i], text, pos.board.chess960);
    if (token == text) return moves[i];
  }
  return NONE_MOVE;
}

// Expects a legal move, as findMove returns it. The text is made before applyMove changes the
// board.
void playMove(GamePosition& pos, Move move) {
  char text[8];
  moveToString(move, text, pos.board.chess960);
  pos.uciMoves += pos.uciMoves.empty() ? "" : " ";
  pos.uciMoves += text;
  Undo undo;
  applyMove(&pos.board, move, &undo);
  // The board's own history only has to reach back to the last irreversible move.
  if (pos.board.halfmoveClock == 0) {
    pos.board.historyLength = 0;
    pos.keys.clear();
  }
  // Added after the possible clearing, so keys is never empty and its last entry is the current
  // position, which ruleState depends on.
  pos.keys.push_back(repetitionKey(pos.board));
}

RuleState ruleState(GamePosition& pos) {
  Move moves[MAX_MOVES];
  // Tested first because a mate delivered on the hundredth half-move still wins. With no legal
  // move, a checking piece separates mate from stalemate.
  if (genAllLegalMoves(&pos.board, moves) == 0) return pos.board.checkers ? RuleState::Checkmate : RuleState::Stalemate;
  if (pos.board.halfmoveClock >= 100) return RuleState::FiftyMoves;
  // The current position is in the list itself, so three means it has occurred twice before.
  if (std::count(pos.keys.begin(), pos.keys.end(), pos.keys.back()) >= 3) return RuleState::Repetition;
  if (deadMaterial(pos.board)) return RuleState::InsufficientMaterial;
  return RuleState::Ongoing;
}

std::string moveToSan(const Board& board, Move move) {
  // A working copy, since generating and applying moves take a changeable board while the caller's
  // must stay as it is.
  Board b = board;
  int from = moveFrom(move), to = moveTo(move);
  int type = pieceType(b.squares[from]);
  std::string san;
  if (moveType(move) == CASTLE_MOVE) {
    // Comparing squares is enough: castling toward the h-file has the higher target, also when the
    // target is the rook's square.
    san = from < to ? "O-O" : "O-O-O";
  } else {
    // An en-passant capture lands on an empty square, so it has to be asked for separately.
    bool capture = b.squares[to] != EMPTY || moveType(move) == ENPASS_MOVE;
    if (type == PAWN) {
      if (capture) san += char('a' + fileOf(from));
    } else {
      san += pieceLetter(type);
      Move moves[MAX_MOVES];
      int count = genAllLegalMoves(&b, moves);
      // A rival is another piece of the same type that can legally reach the same square; a pinned
      // one is not in the list and forces no extra letter.
      bool rival = false, sameFile = false, sameRank = false;
      for (int i = 0; i < count; i++) {
        int f = moveFrom(moves[i]);
        if (f == from || moveTo(moves[i]) != to || pieceType(b.squares[f]) != type || moveType(moves[i]) == CASTLE_MOVE)
          continue;
        rival = true;
        sameFile |= fileOf(f) == fileOf(from);
        sameRank |= rankOf(f) == rankOf(from);
      }
      // The file is preferred, then the rank, then the full square. Rooks on a1 and f1 going to d1
      // give "Rad1"; rooks on d1 and d5 going to d3 give "R1d3".
      if (rival && !sameFile) san += char('a' + fileOf(from));
      else if (rival && !sameRank) san += char('1' + rankOf(from));
      else if (rival) san += squareText(from);
    }
    if (capture) san += 'x';
    san += squareText(to);
    if (moveType(move) == PROMOTION_MOVE) san += std::string("=") + pieceLetter(movePromoType(move));
  }
  Undo undo;
  applyMove(&b, move, &undo);
  if (b.checkers) {
    Move replies[MAX_MOVES];
    // The move is now played on the copy, so the list holds the opponent's replies, and none while
    // in check is mate.
    san += genAllLegalMoves(&b, replies) ? '+' : '#';
  }
  return san;
}

// The record starts out as Aborted and is filled in along the way. Both engines must be idle on
// entry, since openGame expects an answer to isready.
GameRecord playGame(Engine& white, Engine& black, const std::string& openingFen, const GameConfig& config,
                    const std::atomic<bool>& stop) {
  GameRecord record;
  record.whiteName = white.config.name;
  record.blackName = black.config.name;
  record.startFen = openingFen;
  GamePosition pos;
  if (!setPosition(pos, openingFen, config.chess960)) {
    finish(record, Outcome::Aborted, Termination::Normal, "Bad opening position");
    return record;
  }
  Side sides[2] = {{&white, startClock(config.tc), {}, {}}, {&black, startClock(config.tc), {}, {}}};
  // An opening that is already decided ends here with no move played. No engine ponders yet, so
  // nothing has to be stopped.
  if (!openGame(record, sides, config.readyTimeoutMs) || ruleEnd(record, pos)) return record;
  playMoves(record, pos, sides, config, stop);
  // Runs for each ending of playMoves, since the opponent of a side that just lost or ended the
  // game may still be pondering.
  endPondering(record, sides, config.readyTimeoutMs);
  return record;
}

std::string resultText(Outcome outcome) {
  // There is no default label, so a compiler can warn when a new outcome is not handled.
  switch (outcome) {
    case Outcome::WhiteWins: return "1-0";
    case Outcome::BlackWins: return "0-1";
    case Outcome::Draw: return "1/2-1/2";
    case Outcome::Aborted: return "*";
  }
  return "*";
}

std::string terminationTag(Termination termination) {
  switch (termination) {
    case Termination::Normal: return "normal";
    case Termination::Adjudication: return "adjudication";
    case Termination::TimeForfeit: return "time forfeit";
    case Termination::IllegalMove: return "illegal move";
    case Termination::Crash: return "abandoned";
    case Termination::Hang: return "stalled connection";
  }
  return "normal";
}
