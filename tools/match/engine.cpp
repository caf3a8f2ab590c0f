/*
 * Drives one UCI engine over its process pipes in blocking request and answer steps. startEngine
 * performs the handshake and must succeed before newGame or a search is used. search and answerTo
 * note the time, write their commands and pass that time to awaitBestmove, which gathers info
 * lines until a bestmove ends the wait. startSearch writes without reading, so a later answerTo
 * has to collect the bestmove it leaves owing. Failures come back as a status or false, and
 * restarting is left to the caller.
 */
#include "engine.h"

#include <cstdlib>
#include <sstream>

namespace {

using std::chrono::milliseconds;

// Converted through microseconds so that fractions of a millisecond survive: 0.5 ms becomes 500
// us.
TimePoint after(double ms) { return SteadyClock::now() + std::chrono::microseconds(static_cast<long long>(ms * 1000)); }

// The word must end at a blank or at the end of the text, so "info" does not match "information".
bool startsWith(const std::string& text, const std::string& word) {
  return text.compare(0, word.size(), word) == 0 && (text.size() == word.size() || text[word.size()] == ' ');
}

// Meant for a read that gave no line; whatever is not a timeout counts as a crash.
EngineStatus statusOf(ReadStatus status) {
  return status == ReadStatus::Timeout ? EngineStatus::Timeout : EngineStatus::Crashed;
}

// Reads lines until one begins with the word.
EngineStatus waitFor(Engine& engine, const std::string& word, TimePoint deadline, std::string& line) {
  // The deadline covers the whole wait, so an engine that keeps printing other lines cannot extend
  // it. Those lines are dropped.
  for (;;) {
    ReadStatus status = readLine(engine.process, deadline, line);
    if (status != ReadStatus::Line) return statusOf(status);
    if (startsWith(line, word)) return EngineStatus::Ok;
  }
}

EngineStatus isReady(Engine& engine, int timeoutMs) {
  std::string line;
  if (!writeLine(engine.process, "isready")) return EngineStatus::Crashed;
  return waitFor(engine, "readyok", after(timeoutMs), line);
}

// Reads the search's lines up to its bestmove, until timeoutMs after sent.
SearchReply awaitBestmove(Engine& engine, TimePoint sent, double timeoutMs) {
  SearchReply reply;
  // Counted from the moment of sending, not from now, so time spent writing the commands uses up
  // the allowance too.
  TimePoint deadline = sent + std::chrono::microseconds(static_cast<long long>(timeoutMs * 1000));
  std::string line;
  for (;;) {
    ReadStatus status = readLine(engine.process, deadline, line);
    if (status != ReadStatus::Line) {
      reply.status = statusOf(status);
      reply.elapsedMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count();
      return reply;
    }
    // Later info lines overwrite earlier values, which leaves the last reported score and depth in
    // the reply.
    if (startsWith(line, "info")) {
      parseInfoLine(line, reply.info);
      continue;
    }
    if (!startsWith(line, "bestmove")) continue;
    reply.elapsedMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count();
    std::istringstream in(line);
    std::string word, ponder;
    in >> word >> reply.bestmove >> ponder;
    // "bestmove e2e4 ponder e7e5" gives e2e4 and e7e5; without the word "ponder" the prediction
    // stays empty.
    if (ponder == "ponder") in >> reply.ponder;
    return reply;
  }
}

SearchReply crashed() {
  SearchReply reply;
  reply.status = EngineStatus::Crashed;
  return reply;
}

}  // namespace

bool startEngine(Engine& engine, const EngineConfig& config, int readyTimeoutMs) {
  engine.config = config;
  if (!startProcess(engine.process, splitCommand(config.command), config.workDir)) return false;
  if (!writeLine(engine.process, "uci")) return false;
  TimePoint deadline = after(readyTimeoutMs);
  std::string line;
  for (;;) {
    if (readLine(engine.process, deadline, line) != ReadStatus::Line) return false;
    if (startsWith(line, "uciok")) break;
    // "id name " is eight characters long, so the name starts at index 8.
    if (startsWith(line, "id name")) engine.idName = line.size() > 8 ? line.substr(8) : "";
  }
  for (const auto& [name, value] : config.options)
    if (!writeLine(engine.process, "setoption name " + name + " value " + value)) return false;
  // Runs after the handshake because the fallback needs idName: configured name first, then the
  // engine's own, then the command.
  if (engine.config.name.empty()) engine.config.name = engine.idName.empty() ? config.command : engine.idName;
  return isReady(engine, readyTimeoutMs) == EngineStatus::Ok;
}

EngineStatus newGame(Engine& engine, int readyTimeoutMs) {
  if (!writeLine(engine.process, "ucinewgame")) return EngineStatus::Crashed;
  return isReady(engine, readyTimeoutMs);
}

bool startSearch(Engine& engine, const std::string& position, const std::string& go) {
  return writeLine(engine.process, position) && writeLine(engine.process, go);
}

SearchReply search(Engine& engine, const std::string& position, const std::string& go, double timeoutMs) {
  TimePoint sent = SteadyClock::now();
  return startSearch(engine, position, go) ? awaitBestmove(engine, sent, timeoutMs) : crashed();
}

SearchReply answerTo(Engine& engine, const std::string& command, double timeoutMs) {
  TimePoint sent = SteadyClock::now();
  return writeLine(engine.process, command) ? awaitBestmove(engine, sent, timeoutMs) : crashed();
}

void stopEngine(Engine& engine) { stopProcess(engine.process, milliseconds(1000)); }

void parseInfoLine(const std::string& line, SearchInfo& info) {
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    if (word == "depth") {
      in >> info.depth;
    } else if (word == "score") {
      std::string kind;
      long value = 0;
      // A score without a readable kind and number ends the parsing and leaves the earlier score
      // in place.
      if (!(in >> kind >> value)) return;
      if (kind == "cp") {
        info.hasScore = true, info.mateIn = 0, info.scoreCp = int(value);
      } else if (kind == "mate") {
        // Mate in n moves is about 2n plies away; nearer mates score higher.
        int plies = int(std::labs(value) * 2);
        // "score mate -3" is 6 plies, so scoreCp becomes -100000 + 6 = -99994 and mateIn -3.
        info.hasScore = true, info.mateIn = int(value);
        info.scoreCp = value > 0 ? MateCp - plies : -MateCp + plies;
      }
    } else if (word == "string" || word == "pv") {
      return;  // free text and move lists carry no score
    }
  }
}
