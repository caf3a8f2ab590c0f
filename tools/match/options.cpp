/*
 * Turns the argument words into a MatchConfig. parseArguments reads a flag and parseFlag then
 * takes that flag's values from the same Parser cursor, so the flags and their values are consumed
 * strictly left to right. The first failure is kept in Parser::error and ends the loop. Settings
 * given with -each are gathered on the way and applied to the engines after the last word, and the
 * checks on engine count and time control also wait until then.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <random>

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to its source file.
const char* const UsageText =
    "usage: match -engine cmd=PROGRAM [name=NAME] [dir=DIR] [option.NAME=VALUE ...]\n"
    "             -engine cmd=... [-each option.NAME=VALUE ...]\n"
    "             (-tc [MOVES/]SECONDS[+INC] | -movetime MS | -nodes N | -depth N)\n"
    "             [-variant standard|fischerandom] [-ponder]\n"
    "             [-games N] [-concurrency N] [-openings FILE] [-random | -sequential]\n"
    "             [-seed N] [-pgnout FILE] [-event NAME] [-ratinginterval N]\n"
    "             [-draw movenumber=N movecount=N score=CP]\n"
    "             [-resign movecount=N score=CP [twosided=true]]\n"
    "             [-sprt elo0=E0 elo1=E1 alpha=A beta=B]\n"
    "             [-timemargin MS] [-readytimeout MS] [-hangtimeout MS]\n";

namespace {

// The whole text must be a number: for "1.5x" the end pointer stops at the x and the result is
// false. errno is cleared first because strtod sets it on a range error but never resets it.
bool toDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0;
}

bool toInt(const std::string& text, long long& value, long long lowest) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0 && value >= lowest;
}

// The cursor at is the index of the next unread word. args is a reference, so the vector must
// outlive the parser.
struct Parser {
  const std::vector<std::string>& args;
  size_t at = 0;
  std::string error;

  // Keeps the first message, so a caller may fail again with a vaguer one without hiding the
  // cause. Returning false lets callers write return p.fail(...).
  bool fail(const std::string& message) {
    if (error.empty()) error = message;
    return false;
  }
  // Takes the next word whatever it looks like, even one starting with '-'.
  bool value(const std::string& flag, std::string& out) {
    if (at >= args.size()) return fail(flag + " needs a value");
    out = args[at++];
    return true;
  }
  template <class T>
  bool integer(const std::string& flag, T& out, long long lowest) {
    std::string text;
    long long v = 0;
    if (!value(flag, text)) return false;
    if (!toInt(text, v, lowest)) return fail("bad value for " + flag + ": " + text);
    out = T(v);
    return true;
  }
  // The key=value words that follow a flag, up to the next word starting with '-'.
  std::vector<std::pair<std::string, std::string>> pairs() {
    std::vector<std::pair<std::string, std::string>> out;
    // The word that ends the group stays unread, and the main loop takes it as the next flag.
    while (at < args.size() && !args[at].empty() && args[at][0] != '-') {
      const std::string& word = args[at++];
      // Splits at the first '=', so a value may itself contain one: a=b=c gives key a and value
      // b=c. An empty value passes, an empty key does not.
      size_t eq = word.find('=');
      if (eq == std::string::npos || eq == 0) {
        fail("expected key=value, got " + word);
        // The pairs read so far are still returned, which is why callers test p.error after their
        // loop.
        return out;
      }
      out.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
    return out;
  }
};

bool engineKey(Parser& p, EngineConfig& engine, const std::string& key, const std::string& value) {
  if (key == "cmd") engine.command = value;
  else if (key == "name") engine.name = value;
  else if (key == "dir") engine.workDir = value;
  else if (key.rfind("option.", 0) == 0 && key.size() > 7) engine.options.emplace_back(key.substr(7), value);
  else return p.fail("unknown engine setting " + key);
  return true;
}

bool numberKey(Parser& p, const std::string& flag, const std::string& key, const std::string& value, double& out) {
  if (!toDouble(value, out)) return p.fail("bad value for " + flag + " " + key + ": " + value);
  return true;
}

bool adjudicationKeys(Parser& p, const std::string& flag, AdjudicationConfig& adj) {
  for (auto& [key, value] : p.pairs()) {
    double v = 0;
    // Handled before the number parsing below, since its value is a word.
    if (flag == "-resign" && key == "twosided") {
      if (value != "true" && value != "false") return p.fail("twosided is true or false");
      adj.resignTwoSided = value == "true";
      continue;
    }
    if (!numberKey(p, flag, key, value, v) || v < 0) return p.fail("bad value for " + flag + " " + key);
    // A fraction is dropped: movecount=3.7 becomes 3.
    int n = int(v);
    if (flag == "-draw" && key == "movenumber") adj.drawMoveNumber = n;
    else if (flag == "-draw" && key == "movecount") adj.drawMoveCount = n;
    else if (flag == "-draw" && key == "score") adj.drawScore = n;
    else if (flag == "-resign" && key == "movecount") adj.resignMoveCount = n;
    else if (flag == "-resign" && key == "score") adj.resignScore = n;
    else return p.fail("unknown " + flag + " setting " + key);
  }
  return p.error.empty();
}

bool sprtKeys(Parser& p, SprtConfig& sprt) {
  for (auto& [key, value] : p.pairs()) {
    double v = 0;
    if (!numberKey(p, "-sprt", key, value, v)) return false;
    if (key == "elo0") sprt.elo0 = v;
    else if (key == "elo1") sprt.elo1 = v;
    else if (key == "alpha") sprt.alpha = v;
    else if (key == "beta") sprt.beta = v;
    else return p.fail("unknown -sprt setting " + key);
  }
  // Checked after all pairs are in, so their order is free and omitted keys count with their
  // defaults. Written as a negation, the test also refuses NaN, which strtod accepts.
  if (!(sprt.alpha > 0 && sprt.alpha < 1 && sprt.beta > 0 && sprt.beta < 1))
    return p.fail("-sprt alpha and beta lie strictly between 0 and 1");
  if (!(sprt.elo1 > sprt.elo0)) return p.fail("-sprt needs elo1 above elo0");
  return p.error.empty();
}

bool variant(Parser& p, const std::string& name, bool& chess960) {
  chess960 = name == "fischerandom" || name == "chess960";
  return chess960 || name == "standard" || p.fail("unknown -variant " + name);
}

// True once the flag and its values are consumed; false always comes with a message in p.error.
bool parseFlag(Parser& p, const std::string& flag, MatchConfig& c, int& engines,
               std::vector<std::pair<std::string, std::string>>& each) {
  GameConfig& g = c.game;
  if (flag == "-engine") {
    // Tested before engines indexes the two-element array.
    if (engines == 2) return p.fail("more than two -engine");
    EngineConfig& e = c.engines[engines++];
    for (auto& [key, value] : p.pairs())
      if (!engineKey(p, e, key, value)) return false;
    // The command must stand in the -engine group itself; one given by -each comes too late for
    // this test.
    return p.error.empty() && (!e.command.empty() || p.fail("-engine needs cmd="));
  }
  if (flag == "-each") {
    // Keys are not checked here but when they are applied to the engines.
    for (auto& kv : p.pairs()) each.push_back(kv);
    return p.error.empty();
  }
  std::string text;
  if (flag == "-tc") return p.value(flag, text) && (parseClock(text, g.tc) || p.fail("bad -tc " + text));
  if (flag == "-movetime") return p.integer(flag, g.tc.moveTimeMs, 1);
  if (flag == "-nodes") return p.integer(flag, g.tc.nodes, 1);
  if (flag == "-depth") return p.integer(flag, g.tc.depth, 1);
  if (flag == "-games") return p.integer(flag, c.games, 1);
  if (flag == "-concurrency") return p.integer(flag, c.concurrency, 1);
  if (flag == "-openings") return p.value(flag, c.openingsFile);
  if (flag == "-variant") return p.value(flag, text) && variant(p, text, g.chess960);
  if (flag == "-random") return c.randomOrder = true;
  if (flag == "-ponder") return g.ponder = true;
  // The assignment yields false, so the negation reports success. The -random, -ponder and -sprt
  // lines use the value of an assignment in the same way.
  if (flag == "-sequential") return !(c.randomOrder = false);
  if (flag == "-seed") return p.integer(flag, c.seed, 0);
  if (flag == "-pgnout") return p.value(flag, c.pgnFile);
  if (flag == "-event") return p.value(flag, c.event);
  if (flag == "-ratinginterval") return p.integer(flag, c.ratingInterval, 0);
  if (flag == "-draw" || flag == "-resign") return adjudicationKeys(p, flag, g.adjudication);
  if (flag == "-sprt") return (c.useSprt = true) && sprtKeys(p, c.sprt);
  if (flag == "-timemargin") return p.integer(flag, g.marginMs, 0);
  if (flag == "-readytimeout") return p.integer(flag, g.readyTimeoutMs, 1);
  if (flag == "-hangtimeout") return p.integer(flag, g.hangTimeoutMs, 1);
  return p.fail("unknown argument " + flag);
}

}  // namespace

bool parseArguments(const std::vector<std::string>& args, MatchConfig& config, std::string& error) {
  Parser p{args, 0, {}};
  int engines = 0;
  std::vector<std::pair<std::string, std::string>> each;
  // Drawn before the loop so that -seed can overwrite it.
  config.seed = std::random_device{}();
  bool openingsGiven = false;
  while (p.at < args.size()) {
    std::string flag = args[p.at++];
    openingsGiven |= flag == "-openings";
    if (!parseFlag(p, flag, config, engines, each)) break;
  }
  // Chess960 without a file of openings plays the start positions themselves.
  if (config.game.chess960 && !openingsGiven) config.openingsFile.clear();
  if (p.error.empty() && engines != 2) p.fail("two -engine are needed");
  for (int i = 0; i < engines && p.error.empty(); i++) {
    // Settings of an engine itself win over -each: its options are sent later.
    EngineConfig& e = config.engines[i];
    // Counts the shared options already inserted, which keeps them in their given order ahead of
    // the engine's own: shared A, B and own C end as A, B, C.
    size_t shared = 0;
    for (auto& [key, value] : each) {
      // An engine's own name, dir or cmd makes the shared one be skipped.
      bool own = (key == "name" && !e.name.empty()) || (key == "dir" && !e.workDir.empty()) ||
                 (key == "cmd" && !e.command.empty());
      // Options bypass engineKey because it would append them behind the engine's own.
      if (key.rfind("option.", 0) == 0 && key.size() > 7)
        e.options.insert(e.options.begin() + shared++, {key.substr(7), value});
      else if (!own && !engineKey(p, e, key, value)) break;
    }
  }
  const TimeControl& tc = config.game.tc;
  if (p.error.empty() && !tc.clocked && tc.moveTimeMs <= 0 && tc.nodes == 0 && tc.depth == 0)
    p.fail("no time control: give -tc, -movetime, -nodes or -depth");
  // A node or depth limit may accompany either of these two.
  if (p.error.empty() && tc.clocked && tc.moveTimeMs > 0) p.fail("-tc and -movetime exclude each other");
  error = p.error;
  return error.empty();
}
