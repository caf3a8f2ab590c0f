// One UCI engine process as the runner sees it: handshake, options, new game,
// and one search answered by a bestmove.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "process.h"

struct EngineConfig {
  std::string name;     // as shown in results and PGN; from "id name" when empty
  std::string command;  // program and arguments, split at blanks
  std::string workDir;
  std::vector<std::pair<std::string, std::string>> options;  // setoption name / value
};

enum class EngineStatus { Ok, Timeout, Crashed };

// The last evaluation an engine reported before its bestmove.
struct SearchInfo {
  bool hasScore = false;
  int scoreCp = 0;  // mate scores folded to +-(MateCp - plies)
  int mateIn = 0;   // moves to mate as reported, 0 when not a mate score
  int depth = 0;
};

struct SearchReply {
  EngineStatus status = EngineStatus::Ok;
  std::string bestmove;  // the token after "bestmove", empty when missing
  std::string ponder;    // the token after "ponder", empty when none
  double elapsedMs = 0;  // from sending go (or ponderhit) to reading bestmove
  SearchInfo info;
};

constexpr int MateCp = 100000;

struct Engine {
  EngineConfig config;
  ChildProcess process;
  std::string idName;
};

// Starts the process, sends uci, waits for uciok, sends the options and waits
// for readyok. False when the engine cannot be started or does not answer.
bool startEngine(Engine& engine, const EngineConfig& config, int readyTimeoutMs);

// ucinewgame followed by isready / readyok.
EngineStatus newGame(Engine& engine, int readyTimeoutMs);

// Sends the position and the go command and waits for the bestmove until
// timeoutMs after go was sent.
SearchReply search(Engine& engine, const std::string& position, const std::string& go, double timeoutMs);

// Sends the position and the go command without waiting: a search on the
// opponent's time. False when the engine no longer reads its input.
bool startSearch(Engine& engine, const std::string& position, const std::string& go);

// Sends one command (ponderhit, stop) to a running search and waits for its
// bestmove until timeoutMs after it was sent.
SearchReply answerTo(Engine& engine, const std::string& command, double timeoutMs);

void stopEngine(Engine& engine);

// Reads the score and depth of one "info" line into info; other lines leave it.
void parseInfoLine(const std::string& line, SearchInfo& info);
