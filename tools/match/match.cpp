/*
 * Runs a match with a pool of threads that share one state object. runMatch prepares engines and
 * openings, learns the engine names and starts the workers; each worker claims game numbers from a
 * counter, plays with its own two engine processes and passes the record to report. Under the
 * mutex, report updates score, pairs, faults, PGN and output, and it can end the match once the
 * SPRT reaches a verdict. Two neighbouring game numbers form a pair that plays one opening with
 * colours reversed. The totals are read after all threads have been joined.
 */
#include "match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "chess960.h"
#include "pgn.h"

namespace {

// -0.04 with one decimal prints as "-0.0" and is returned as "0.0". Infinite values get fixed
// words instead of the library's own spelling.
std::string fixed(double value, int decimals) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // No "-0.0" for a value that rounds to zero.
  if (text[0] == '-' && std::string(text).find_first_not_of("-0.") == std::string::npos) return text + 1;
  return text;
}

// Half points of engine 0 in one game.
int firstEngineHalfPoints(const GameSummary& game) {
  if (game.outcome == Outcome::Draw) return 1;
  bool whiteWon = game.outcome == Outcome::WhiteWins;
  // Equal flags mean engine 0 won: either White won and it had White, or Black won and it had
  // Black. Aborted games must be filtered out before, as they would look like a win for Black.
  return whiteWon == game.firstEngineWhite ? 2 : 0;
}

// The engine that lost a game by a fault, or -1.
void countFault(MatchResult& result, const GameSummary& game) {
  if (game.outcome == Outcome::Draw) return;
  int loserIsWhite = game.outcome == Outcome::BlackWins;
  // The same comparison for the loser: if White lost and engine 0 had White, the loser is 0.
  int loser = loserIsWhite == game.firstEngineWhite ? 0 : 1;
  FaultCounts& f = result.faults[loser];
  switch (game.termination) {
    case Termination::TimeForfeit: f.timeLosses++; break;
    case Termination::IllegalMove: f.illegalMoves++; break;
    case Termination::Crash: f.crashes++; break;
    case Termination::Hang: f.hangs++; break;
    // A normal or adjudicated loss is not a fault and leaves the counters alone.
    default: break;
  }
}

// What the worker threads share; every field behind the mutex except nextGame.
struct Shared {
  // Holds references to the configuration, the stream and the stop flag, so these must outlive the
  // workers.
  Shared(const MatchConfig& c, std::ostream& o, const std::atomic<bool>& s) : config(c), out(o), stop(s) {}
  const MatchConfig& config;
  std::ostream& out;
  const std::atomic<bool>& stop;
  EngineConfig engines[2];  // as configured, plus what the variant needs
  std::vector<std::string> openings;
  // For each pair, the index of its opening in openings.
  std::vector<int> order;
  std::string names[2];
  std::atomic<int> nextGame{0};
  // Atomic because workers read it without taking the mutex before they claim another game.
  std::atomic<bool> decided{false};
  std::mutex mutex;
  MatchResult result;
  // Indexed by pair: engine 0's half points so far and the number of games finished.
  std::vector<int> pairPoints, pairGames;
  std::ofstream pgn;
};

// Keeps an engine process for each side of one worker, restarted after a fault.
struct Seat {
  Engine engine;
  bool running = false;
};

bool ensureRunning(Seat& seat, const EngineConfig& config, int timeoutMs) {
  if (seat.running) return true;
  // Ends what is left of a faulted process before a new one takes its place. It also runs on a
  // seat's first use, when no process has been started yet.
  stopEngine(seat.engine);
  // startEngine sets the name only when the engine sends one, so the old name would otherwise
  // linger.
  seat.engine.idName.clear();
  seat.running = startEngine(seat.engine, config, timeoutMs);
  return seat.running;
}

// Stands in for a game that could not begin. Filed as a Hang, it counts as a loss and appears
// among the faults of the engine that failed.
GameRecord startFailure(const std::string names[2], int side, const std::string& fen) {
  GameRecord record;
  record.whiteName = names[0];
  record.blackName = names[1];
  record.startFen = fen;
  record.outcome = side == WHITE ? Outcome::BlackWins : Outcome::WhiteWins;
  record.termination = Termination::Hang;
  record.reason = std::string(side == WHITE ? "White" : "Black") + "'s engine does not start";
  record.faulted[side] = true;
  return record;
}

void report(Shared& s, int game, const GameRecord& record, bool firstWhite) {
  GameSummary summary{game + 1, firstWhite, record.outcome, record.termination, record.reason, int(record.san.size())};
  // Held to the end, so the lines of two games do not mix and the score printed belongs to the
  // game just named.
  std::lock_guard<std::mutex> lock(s.mutex);
  MatchResult& r = s.result;
  // An aborted game leaves no trace in score, PGN or output, and its pair stays incomplete.
  if (record.outcome == Outcome::Aborted) return;
  r.games.push_back(summary);
  int points = firstEngineHalfPoints(summary);
  addGame(r.score, points);
  countFault(r, summary);
  for (int engine : {0, 1}) {
    // Records are kept by colour and results by engine. In the second game of a pair firstWhite is
    // false, so engine 0 reads Black's values and engine 1 White's.
    const int colour = (engine == 0) == firstWhite ? WHITE : BLACK;
    r.lowestClockMs[engine] = std::min(r.lowestClockMs[engine], record.lowestClockMs[colour]);
    r.ponderSearches[engine] += record.ponderSearches[colour];
    r.ponderHits[engine] += record.ponderHits[colour];
  }
  // Games 6 and 7, counted from 0, both belong to pair 3.
  int pair = game / 2;
  s.pairPoints[pair] += points;
  // The two games may run on different threads and finish in either order, so the pair is scored
  // by whichever comes second. A win and a draw for engine 0 give 2 + 1 = 3 half points.
  if (++s.pairGames[pair] == 2) addPair(r.score, s.pairPoints[pair]);
  if (s.pgn.is_open()) {
    PgnHeader header{s.config.event, pgnDate(), game + 1, timeControlTag(s.config.game.tc),
                     s.config.game.chess960 ? "Chess960" : ""};
    // Flushed after each game, so the file already holds the finished games while the match is
    // running.
    s.pgn << gameToPgn(record, header) << std::flush;
  }
  s.out << "Finished game " << game + 1 << " (" << record.whiteName << " vs " << record.blackName
        << "): " << resultText(record.outcome) << " {" << record.reason << "}\n"
        << scoreLine(s.names[0], s.names[1], r.score) << '\n';
  int played = r.score.games();
  // Counts finished games and not game numbers, which can finish out of order.
  if (s.config.ratingInterval > 0 && played % s.config.ratingInterval == 0) s.out << eloLines(r.score, s.config);
  s.out << std::flush;
  // The verdict is the one reached when a bound was first crossed; games still
  // under way then are counted in the score but do not reopen the test.
  if (s.config.useSprt && r.sprt == SprtDecision::Continue) {
    r.sprt = sprtDecision(r.score, s.config.sprt);
    // Stops workers from claiming new games but does not interrupt those being played.
    s.decided = r.sprt != SprtDecision::Continue;
  }
}

void worker(Shared& s) {
  const MatchConfig& c = s.config;
  Seat seats[2];
  for (;;) {
    // Checked before a number is claimed, so no game is claimed after a stop has been seen.
    if (s.stop.load() || s.decided.load()) break;
    // The atomic increment gives each game number to exactly one worker; numbers past the end
    // simply end the loop.
    int game = s.nextGame.fetch_add(1);
    if (game >= c.games) break;
    const std::string& fen = s.openings[s.order[game / 2]];
    // Engine 0 has White in even games and Black in odd ones, on the same opening because both
    // halve to the same pair.
    bool firstWhite = game % 2 == 0;
    // Seats belong to engines, not colours. The processes stay alive between games and only swap
    // sides through these pointers.
    Seat* bySide[2] = {&seats[firstWhite ? 0 : 1], &seats[firstWhite ? 1 : 0]};
    const EngineConfig* configs[2] = {&s.engines[firstWhite ? 0 : 1], &s.engines[firstWhite ? 1 : 0]};
    std::string names[2] = {s.names[firstWhite ? 0 : 1], s.names[firstWhite ? 1 : 0]};
    GameRecord record;
    bool started = true;
    // Once one side has failed, the other is not started, so the failure record is not
    // overwritten.
    for (int side : {WHITE, BLACK})
      if (started && !ensureRunning(*bySide[side], *configs[side], c.game.readyTimeoutMs)) {
        record = startFailure(names, side, fen);
        started = false;
      }
    if (started) record = playGame(bySide[WHITE]->engine, bySide[BLACK]->engine, fen, c.game, s.stop);
    for (int side : {WHITE, BLACK})
      if (record.faulted[side]) bySide[side]->running = false;
    report(s, game, record, firstWhite);
  }
  // Reached by each way out of the loop, so a worker leaves no engine behind.
  for (Seat& seat : seats) stopEngine(seat.engine);
}

// Starts each engine once to learn its name; false when one does not start.
bool probeEngines(Shared& s) {
  for (int i = 0; i < 2; i++) {
    Engine engine;
    // Uses the engines with the variant's options added, so the trial start matches the later
    // ones. The process is ended again, since each worker runs its own.
    if (!startEngine(engine, s.engines[i], s.config.game.readyTimeoutMs)) {
      s.result.ok = false;
      s.result.error = "engine " + std::to_string(i + 1) + " (" + s.config.engines[i].command +
                       ") does not start or does not answer uci/isready";
      return false;
    }
    s.names[i] = engine.config.name;
    stopEngine(engine);
  }
  return true;
}

}  // namespace

std::vector<std::string> loadOpenings(const std::string& path, bool chess960) {
  std::vector<std::string> fens;
  std::ifstream in(path);
  // One position serves for the whole file, since setPosition resets it for each line.
  GamePosition pos;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string field[6];
    int n = 0;
    while (n < 6 && words >> field[n]) n++;
    // Blank or short lines are skipped; board, side, castling and en passant are the least a
    // position needs.
    if (n < 4) continue;
    auto counter = [](const std::string& w) { return !w.empty() && std::all_of(w.begin(), w.end(), ::isdigit); };
    // The two move counters are optional. A line that goes on with "bm e4;" has six fields too,
    // but "bm" is not a number, so "0 1" is used instead.
    bool counters = n == 6 && counter(field[4]) && counter(field[5]);
    std::string fen = field[0] + " " + field[1] + " " + field[2] + " " + field[3] + " " +
                      (counters ? field[4] + " " + field[5] : "0 1");
    // Positions that cannot be read or are already over are left out, so each opening allows at
    // least one move. For Chess960 the text is rewritten by xfen, giving both engines one form of
    // castling rights.
    if (setPosition(pos, fen, chess960) && ruleState(pos) == RuleState::Ongoing)
      fens.push_back(chess960 ? xfen(pos.board) : fen);
  }
  return fens;
}

// Needs at least one opening, because the index is taken modulo their number. Three openings and
// five pairs in file order give 0, 1, 2, 0, 1. The shuffle happens once, so with random order a
// repeated cycle keeps the same sequence.
std::vector<int> openingOrder(int openings, int pairs, bool random, uint64_t seed) {
  std::vector<int> files(openings);
  std::iota(files.begin(), files.end(), 0);
  if (random) {
    std::mt19937_64 generator(seed);
    std::shuffle(files.begin(), files.end(), generator);
  }
  std::vector<int> order(pairs);
  for (int p = 0; p < pairs; p++) order[p] = files[p % openings];
  return order;
}

std::string scoreLine(const std::string& first, const std::string& second, const MatchScore& score) {
  int n = score.games();
  // 10 wins, 5 losses and 5 draws give (10 + 2.5) / 20 = 0.625. Before the first game the fraction
  // is 0 instead of a division by zero.
  double fraction = n ? (score.wins + 0.5 * score.draws) / n : 0;
  return "Score of " + first + " vs " + second + ": " + std::to_string(score.wins) + " - " +
         std::to_string(score.losses) + " - " + std::to_string(score.draws) + "  [" + fixed(fraction, 3) + "] " +
         std::to_string(n);
}

// Works from the score passed in, so it serves both for the interim reports under the mutex and
// for the final totals.
std::string eloLines(const MatchScore& score, const MatchConfig& config) {
  EloEstimate e = estimateElo(score);
  int n = score.games();
  std::string text = "Elo difference: " + fixed(e.elo, 1) + " +/- " + fixed(e.errorBar, 1) +
                     (e.pentanomial ? " (pentanomial)" : " (trinomial)") + ", LOS: " + fixed(e.los * 100, 1) +
                     " %, DrawRatio: " + fixed(n ? 100.0 * score.draws / n : 0, 1) + " %\n";
  // Five counts of finished pairs, from 0 to 2 points in steps of one half.
  text += "Ptnml(0-2): [" + std::to_string(score.pairs[0]);
  for (int k = 1; k < 5; k++) text += ", " + std::to_string(score.pairs[k]);
  text += "]\n";
  if (config.useSprt) {
    const SprtConfig& t = config.sprt;
    text += "SPRT: llr " + fixed(sprtLLR(score, t), 3) + ", lbound " + fixed(sprtLowerBound(t), 3) + ", ubound " +
            fixed(sprtUpperBound(t), 3) + " (elo0 " + fixed(t.elo0, 1) + ", elo1 " + fixed(t.elo1, 1) + ", alpha " +
            fixed(t.alpha, 3) + ", beta " + fixed(t.beta, 3) + ")\n";
  }
  return text;
}

MatchResult runMatch(const MatchConfig& config, std::ostream& out, const std::atomic<bool>& stop) {
  // Comes before the openings are read, since checking them already generates moves.
  initEngineTables();
  TimePoint begin = SteadyClock::now();
  Shared s{config, out, stop};
  bool chess960 = config.game.chess960;
  for (int i = 0; i < 2; i++) {
    s.engines[i] = config.engines[i];
    // First, so that an option given for the engine cannot come before it.
    if (chess960) s.engines[i].options.insert(s.engines[i].options.begin(), {"UCI_Chess960", "true"});
    // Inserted last at the front, Ponder is sent ahead of UCI_Chess960, and the options given for
    // the engine follow both.
    if (config.game.ponder) s.engines[i].options.insert(s.engines[i].options.begin(), {"Ponder", "true"});
  }
  // Without a file a Chess960 match plays from the generated start positions; ordinary chess needs
  // the file.
  bool generated = chess960 && config.openingsFile.empty();
  s.openings = generated ? chess960StartFens() : loadOpenings(config.openingsFile, chess960);
  // Has to be settled before openingOrder, which divides by the number of openings.
  if (s.openings.empty()) {
    s.result.ok = false;
    s.result.error = "no usable opening in " + config.openingsFile;
    return s.result;
  }
  // Done before the threads exist, so they can read the names without a lock.
  if (!probeEngines(s)) return s.result;
  // Rounded up: 5 games make 3 pairs, the last of which has one game and is never counted as a
  // pair.
  int pairs = (config.games + 1) / 2;
  s.order = openingOrder(int(s.openings.size()), pairs, config.randomOrder, config.seed);
  s.pairPoints.assign(pairs, 0);
  s.pairGames.assign(pairs, 0);
  if (!config.pgnFile.empty()) {
    // Opened for appending, so games already in the file are kept.
    s.pgn.open(config.pgnFile, std::ios::app);
    if (!s.pgn) {
      s.result.ok = false;
      s.result.error = "cannot write " + config.pgnFile;
      return s.result;
    }
  }
  out << "Match " << s.names[0] << " vs " << s.names[1] << ": " << config.games << " games, "
      << timeControlTag(config.game.tc) << (chess960 ? ", Chess960" : "") << ", " << s.openings.size()
      << (generated ? " start positions (" : " openings (")
      << (config.randomOrder ? "random, seed " + std::to_string(config.seed) : "sequential") << "), concurrency "
      << config.concurrency << std::endl;

  std::vector<std::thread> threads;
  // At least one worker runs, even for a concurrency of 0 or less.
  for (int i = 0; i < std::max(1, config.concurrency); i++) threads.emplace_back(worker, std::ref(s));
  // All workers must be done before the result is read, since the code below takes no lock.
  for (std::thread& t : threads) t.join();

  MatchResult& r = s.result;
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - begin).count();
  // The final score includes games that were still running when the SPRT reached its verdict.
  out << scoreLine(s.names[0], s.names[1], r.score) << '\n' << eloLines(r.score, config);
  if (r.sprt != SprtDecision::Continue)
    out << "SPRT: " << (r.sprt == SprtDecision::AcceptH1 ? "H1" : "H0") << " accepted\n";
  for (int i = 0; i < 2; i++) {
    const FaultCounts& f = r.faults[i];
    out << "Losses of " << s.names[i] << " by fault: time " << f.timeLosses << ", illegal move " << f.illegalMoves
        << ", crash " << f.crashes << ", no answer " << f.hangs << '\n';
  }
  for (int i = 0; i < 2; i++)
    if (r.lowestClockMs[i] != Unclocked)
      out << "Lowest clock of " << s.names[i] << ": " << std::llround(r.lowestClockMs[i]) << " ms\n";
  for (int i = 0; i < 2; i++)
    if (r.ponderSearches[i] > 0)
      out << "Ponder hits of " << s.names[i] << ": " << r.ponderHits[i] << " of " << r.ponderSearches[i] << '\n';
  // 30 games in 120 seconds are 30 * 60 / 120 = 15.0 games per minute; a time of 0 prints 0.0.
  out << "Played " << r.score.games() << " games in " << fixed(r.seconds, 1) << " s ("
      << fixed(r.seconds > 0 ? r.score.games() * 60 / r.seconds : 0, 1) << " games per minute)" << std::endl;
  return r;
}
