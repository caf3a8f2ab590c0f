// The test binary doubles as a tiny UCI engine: started with VELMORAN_FAKE_ENGINE
// set to a mode, it answers the runner in that mode and never runs the tests.
// It plays the first legal move (a castler castles when it can), and
// misbehaves as its mode says. Castling is written king-takes-rook only once
// the runner has switched UCI_Chess960 on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

#include "fake_engine.h"
#include "game.h"

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

// A move in coordinate form that is not legal in the position.
std::string illegalMove(GamePosition& pos) {
  for (int from = 0; from < 64; from++)
    for (int to = 0; to < 64; to++) {
      char text[8];
      moveToString(makeMove(from, to, NORMAL_MOVE), text, 0);
      if (from != to && findMove(pos, text) == NONE_MOVE) return text;
    }
  return "a1a1";
}

void setUp(GamePosition& pos, const std::string& line, bool chess960) {
  const std::string startpos = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  size_t fen = line.find("fen "), moves = line.find(" moves ");
  std::string text = fen == std::string::npos ? startpos : line.substr(fen + 4, moves - fen - 4);
  setPosition(pos, text, chess960);
  if (moves == std::string::npos) return;
  std::string rest = line.substr(moves + 7), token;
  for (size_t at = 0; at <= rest.size(); at++) {
    if (at == rest.size() || rest[at] == ' ') {
      if (!token.empty()) playMove(pos, findMove(pos, token));
      token.clear();
    } else {
      token += rest[at];
    }
  }
}

std::string moveText(Move move, bool chess960) {
  char text[8];
  moveToString(move, text, chess960);
  return text;
}

// The move the mode plays, and with the ponder modes the reply it predicts: the
// first legal one (ponderhit) or the last (pondermiss).
std::string bestmoveLine(GamePosition& pos, const std::string& mode, bool chess960) {
  Move moves[MAX_MOVES];
  int count = genAllLegalMoves(&pos.board, moves);
  if (!count) return "bestmove 0000";
  Move* castle = std::find_if(moves, moves + count, [](Move m) { return moveType(m) == CASTLE_MOVE; });
  Move move = mode == "castler" && castle != moves + count ? *castle : moves[0];
  std::string line = "bestmove " + moveText(move, chess960);
  if (mode != "ponderhit" && mode != "pondermiss") return line;
  GamePosition after = pos;
  playMove(after, move);
  Move replies[MAX_MOVES];
  int replyCount = genAllLegalMoves(&after.board, replies);
  if (!replyCount) return line;
  return line + " ponder " + moveText(replies[mode == "ponderhit" ? 0 : replyCount - 1], chess960);
}

[[noreturn]] void runFakeEngine(const std::string& mode) {
  initEngineTables();
  GamePosition pos;
  bool chess960 = false, pondering = false;
  setUp(pos, "position startpos", chess960);
  int searches = 0, readies = 0;
  std::ofstream transcript;
  if (const char* path = std::getenv("VELMORAN_FAKE_LOG")) transcript.open(path, std::ios::app);
  for (std::string line; std::getline(std::cin, line);) {
    if (transcript.is_open()) transcript << line << std::endl;
    // While it ponders only ponderhit, stop, isready and quit make sense.
    const bool allowed = line == "ponderhit" || line == "stop" || line == "isready" || line == "quit";
    if (pondering && !allowed) _exit(5);
    if (line == "ponderhit" && !pondering) _exit(4);
    if (line == "uci") {
      if (mode == "nouci") continue;
      say("id name Fake " + mode);
      say("option name Hash type spin default 1 min 1 max 16");
      say("uciok");
    } else if (line == "isready") {
      if (mode != "noready" && (mode != "noreadylater" || ++readies == 1)) say("readyok");
    } else if (line == "ucinewgame") {
      if (mode == "crashatnewgame") _exit(3);
    } else if (line == "setoption name UCI_Chess960 value true") {
      chess960 = true;
    } else if (line.rfind("position", 0) == 0) {
      setUp(pos, line, chess960);
    } else if (line.rfind("go ponder", 0) == 0) {
      pondering = true;
    } else if (line == "stop" && pondering) {
      pondering = false;
      say(bestmoveLine(pos, mode, chess960));
    } else if (line.rfind("go", 0) == 0 || line == "ponderhit") {
      pondering = false;
      searches++;
      if (mode == "crash" || (mode == "crashlater" && searches == 4)) _exit(3);
      if (mode == "hang") continue;
      if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(400));
      say("info depth 1 score cp " + std::to_string(mode == "resigner" ? -900 : 0) + " pv x");
      if (mode == "illegal") say("bestmove " + illegalMove(pos));
      else if (mode == "malformed") say("bestmove");
      else say(bestmoveLine(pos, mode, chess960));
    } else if (line == "quit") {
      break;
    }
  }
  _exit(0);
}

// Runs before the test framework's main, in the child only.
const bool FakeEngineStarted = [] {
  if (const char* mode = std::getenv("VELMORAN_FAKE_ENGINE")) runFakeEngine(mode);
  return false;
}();

}  // namespace

std::string fakeEngineCommand(const std::string& mode, const std::string& transcript) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  const std::string log = transcript.empty() ? "" : " VELMORAN_FAKE_LOG=" + transcript;
  return "env VELMORAN_FAKE_ENGINE=" + mode + log + " " + path;
}
