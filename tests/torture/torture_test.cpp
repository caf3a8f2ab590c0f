// Long random streams of valid and invalid commands sent to the real engine through
// a pipe. A model board, kept with the engine's own position code, says what the
// engine's board must be; every go must end in a legal bestmove (the null move only
// without legal moves), every isready must be answered, and the engine must never
// die. The default run is bounded; VELMORAN_LONG_TESTS=1 runs a much longer one
// (VELMORAN_TORTURE_STEPS, _SEED and _STREAMS size it).

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../board/board_support.h"
#include "../support/engine_process.h"
#include "board/movegen.h"
#include "eval/psqt.h"
#include "uci/uci.h"

using namespace engine_test;

namespace {

// Generous: sanitizer builds run several times slower, and the machine is shared.
constexpr Milliseconds AnswerBound = 30s;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string> moveTexts(Board board) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(&board, moves);
  std::vector<std::string> texts;
  char text[8];
  for (int i = 0; i < count; i++) moveToString(moves[i], text, board.chess960), texts.push_back(text);
  return texts;
}

bool playText(Board* board, const std::string& text) {
  Move moves[MAX_MOVES];
  const int count = genAllLegalMoves(board, moves);
  char candidate[8];
  for (int i = 0; i < count; i++) {
    moveToString(moves[i], candidate, board->chess960);
    if (text != candidate) continue;
    Undo undo;
    applyMove(board, moves[i], &undo);
    return true;
  }
  return false;
}

// The positions the stream draws from: the perft suite, openings, Chess960 starts,
// tablebase endings, positions without legal moves, and texts no board can use
// (among them one side with seventeen pieces, which once overflowed a move list).
std::vector<std::string> positionPool() {
  std::vector<std::string> pool = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "nrbkqbrn/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBRN w BGbg - 0 1",
      "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
      "rkrbbqnn/pppppppp/8/8/8/8/PPPPPPPP/RKRBBQNN w KQkq - 0 1",
      "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
      "8/8/8/8/8/2k5/8/KR6 w - - 0 1",
      "8/8/3k4/8/2R5/8/1P6/K7 b - - 0 1",
      "8/8/8/8/3k4/8/2NN4/4K3 w - - 0 1",
      "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
      "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
      "QQQQ1Qbk/Q4Qpp/Q5QQ/Q3Q2Q/Q6Q/Q6Q/Q6Q/KQQQQQQQ w - - 0 1",
      "8/8/8 w - - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
      "4k3/8/8/8/8/8/8/4K2K w - - 0 1",
      "kK6/8/8/8/8/8/8/8 w - - 0 1",
      "",
      "totally not a fen",
  };
  for (const char* file : {"/perft.epd", "/openings-8ply.epd"}) {
    std::ifstream in(std::string(VELMORAN_TEST_DATA) + file);
    if (!in) ADD_FAILURE() << "cannot open " << VELMORAN_TEST_DATA << file;
    int kept = 0;
    for (std::string line; std::getline(in, line) && kept < 60; kept++) pool.push_back(line.substr(0, line.find(';')));
  }
  return pool;
}

// The values of one go line by the rules of the command: whole tokens, a keyword's
// value is the next token, later values replace earlier ones, integers are read
// from the front of the token.
struct GoPlan {
  long long wtime = 0, btime = 0, depth = 0, movetime = 0;
  double nodes = 0;
  bool infinite = false, ponder = false, searchmoves = false;
  bool sawDepth = false, sawMovetime = false, sawNodes = false;
  std::vector<std::string> named;  // legal move texts among the free tokens
};

long long leadingInteger(const std::string& token) {
  std::string_view t = token;
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  long long v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc::result_out_of_range) return t[0] == '-' ? -(1ll << 40) : 1ll << 40;
  return v;
}

GoPlan readGo(const std::vector<std::string>& tokens, const std::vector<std::string>& legal) {
  GoPlan p;
  for (size_t i = 1; i < tokens.size(); i++) {
    const std::string& t = tokens[i];
    const bool hasValue = i + 1 < tokens.size();
    auto value = [&] { return hasValue ? leadingInteger(tokens[++i]) : 0; };
    if (t == "wtime") p.wtime = hasValue ? value() : p.wtime;
    else if (t == "btime") p.btime = hasValue ? value() : p.btime;
    else if (t == "winc" || t == "binc" || t == "movestogo") i += hasValue;
    else if (t == "depth") {
      if (hasValue) p.depth = value(), p.sawDepth = true;
    } else if (t == "movetime") {
      if (hasValue) p.movetime = value(), p.sawMovetime = true;
    } else if (t == "nodes") {
      if (hasValue) {
        const std::string& v = tokens[++i];
        std::from_chars(v.data(), v.data() + v.size(), p.nodes);
        p.sawNodes = true;
      }
    } else if (t == "infinite") p.infinite = true;
    else if (t == "searchmoves") p.searchmoves = true;
    else if (t == "ponder") p.ponder = true;
    else if (std::find(legal.begin(), legal.end(), t) != legal.end()) p.named.push_back(t);
  }
  return p;
}

struct Figures {
  long commands = 0, searches = 0, readyoks = 0, games = 0, gamePlies = 0;
};

class Torture {
 public:
  explicit Torture(uint64_t seed) : rng_(seed), pool_(positionPool()) {
    initEngineTables();
    boardFromFEN(&board_, pool_[0].c_str(), 0);
    std::memset(&undo_, 0, sizeof undo_);
  }

  void run(long steps) {
    ASSERT_TRUE(engine_.started());
    send("uci");
    ASSERT_TRUE(engine_.waitForPrefix("uciok", AnswerBound)) << "no uciok";
    for (long i = 0; i < steps && !::testing::Test::HasFatalFailure(); i++) {
      step();
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "after " << figures_.commands << " commands; last sent:\n"
                      << recent() << "engine errors:\n"
                      << engine_.errors();
        return;
      }
    }
    syncReady();
    if (pick(8) == 0) engine_.closeInput();
    else send("quit");
    const std::optional<int> status = engine_.waitExit(AnswerBound);
    EXPECT_EQ(status, std::optional<int>(0)) << "engine did not end cleanly\n" << engine_.errors();
    for (const char* report : {"Sanitizer", "runtime error", "data race"})
      EXPECT_EQ(engine_.errors().find(report), std::string::npos) << engine_.errors();
  }

  const Figures& figures() const { return figures_; }

 private:
  size_t pick(size_t n) { return size_t(rng_() % n); }
  bool chance(int percent) { return int(pick(100)) < percent; }

  void send(const std::string& text) {
    const std::string line = padded(text);
    figures_.commands += 1 + std::count(line.begin(), line.end(), '\n');
    remember(line);
    ASSERT_TRUE(engine_.send(line)) << "engine stopped reading";
  }

  // Now and then the same line with runs of blanks and tabs around and between its
  // words, which must not change what it does.
  std::string padded(const std::string& line) {
    if (!chance(20)) return line;
    static const char* const runs[] = {" ", "  ", "\t", " \t "};
    std::string out = chance(50) ? runs[pick(4)] : "";
    for (char c : line) out += c == ' ' ? runs[pick(4)] : std::string(1, c);
    return out + (chance(50) ? runs[pick(4)] : "");
  }

  // The model board follows the engine's own position code; what it says goes to
  // the engine's output, not to the test's.
  void modelPosition(const std::string& line, Board* board, Undo* undo) {
    testing::internal::CaptureStdout();
    uciPosition(line, board, undo, chess960_);
    testing::internal::GetCapturedStdout();
  }

  void remember(const std::string& line) {
    sent_.push_back(line.substr(0, 200));
    if (sent_.size() > 16) sent_.erase(sent_.begin());
  }

  std::string recent() const {
    std::string text;
    for (const std::string& line : sent_) text += "  " + line + "\n";
    return text;
  }

  // Reads until the predicate holds, counting readyok on the way.
  std::optional<std::string> await(const std::function<bool(const std::string&)>& wanted, Milliseconds bound) {
    return engine_.waitFor(
        [&](const std::string& line) {
          if (line == "readyok") {
            readySeen_++;
            EXPECT_LE(readySeen_, readySent_) << "readyok without isready";
          }
          return wanted(line);
        },
        bound);
  }

  void syncReady() {
    readySent_++;
    send("isready");
    while (readySeen_ < readySent_)
      if (!await([](const std::string& l) { return l == "readyok"; }, AnswerBound)) {
        ADD_FAILURE() << "isready not answered within the bound (" << readySeen_ << " of " << readySent_ << ")";
        return;
      }
    figures_.readyoks = readySeen_;
  }

  void isreadyStorm() {
    const int count = 1 + int(pick(40));
    std::string burst;
    for (int i = 0; i < count; i++) burst += "isready\n";
    readySent_ += count;
    figures_.commands += count;
    remember(std::to_string(count) + " x isready");
    ASSERT_TRUE(engine_.sendRaw(burst));
  }

  void step() {
    switch (pick(20)) {
      case 0:
      case 1:
      case 2:
      case 3: return setPosition();
      case 4:
      case 5:
      case 6:
      case 7:
      case 8: return search();
      case 9: return setOption();
      case 10: return isreadyStorm();
      case 11: return send("ucinewgame");
      case 12: return checkPrint();
      case 13: return checkPerft();
      case 14: return garbage();
      case 15: return send(chance(50) ? "stop" : "ponderhit");
      case 16: return chance(10) ? playGame() : syncReady();
      case 17:
        send("uci");
        ASSERT_TRUE(await([](const std::string& l) { return l == "uciok"; }, AnswerBound)) << "no uciok";
        return;
      default: return syncReady();
    }
  }

  // ---- position --------------------------------------------------------------

  std::string randomStart() {
    switch (pick(6)) {
      case 0: return "startpos";
      case 1: return "";  // keeps the board and plays the moves on it
      case 2: return "fen";
      default: return "fen " + pool_[pick(pool_.size())];
    }
  }

  // Legal moves from the board, with junk tokens mixed in; now and then a long run
  // of reversible knight moves.
  std::string moveList(Board board) {
    std::string list;
    if (chance(15) && fenOf(board).rfind("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 0) == 0) {
      const int rounds = 40 + int(pick(90));
      for (int i = 0; i < rounds; i++) list += " g1f3 g8f6 f3g1 f6g8";
      return list;
    }
    static const char* const junk[] = {"e2e9", "zzzz", "e7e8x", "0000", "a1a1", "e2", "e2e4e5", "\t"};
    for (int plies = int(pick(30)); plies > 0; plies--) {
      if (chance(5)) list += std::string(" ") + junk[pick(8)];
      const std::vector<std::string> legal = moveTexts(board);
      if (legal.empty()) break;
      const std::string& move = legal[pick(legal.size())];
      playText(&board, move);
      list += " " + move;
    }
    return list;
  }

  void setPosition() {
    std::string line = "position " + randomStart();
    Board base = board_;
    Undo scratch;
    modelPosition(line, &base, &scratch);
    if (chance(80)) line += " moves" + moveList(base);
    modelPosition(line, &board_, &undo_);
    send(line);
  }

  // ---- go ----------------------------------------------------------------------

  // Now and then a value that is no plain number; the huge one only where it cannot
  // ask for gigabytes (Threads and Hash clamp it to their maximum).
  std::string randomValue(int low, int high, bool hugeAllowed = true) {
    static const char* const nonsense[] = {"abc", "-7", "1e9", "0x10", "+3", "nan", "-0", "99999999999999999999"};
    if (chance(10)) return nonsense[pick(hugeAllowed ? 8 : 7)];
    return std::to_string(low + int(pick(size_t(high - low + 1))));
  }

  std::vector<std::string> goTokens(const std::vector<std::string>& legal) {
    std::vector<std::string> t = {"go"};
    auto add = [&](const std::string& key, const std::string& value) { t.push_back(key), t.push_back(value); };
    switch (pick(7)) {
      case 0: add("depth", randomValue(1, 5)); break;
      case 1: add("nodes", randomValue(1, 4000)); break;
      case 2: add("movetime", randomValue(1, 40)); break;
      case 3:
        add("wtime", randomValue(0, 400)), add("btime", randomValue(0, 400));
        if (chance(50)) add("winc", randomValue(0, 50)), add("binc", randomValue(0, 50));
        if (chance(30)) add("movestogo", randomValue(0, 40));
        break;
      case 4: add("wtime", "100000000"), add("btime", "100000000"); break;
      case 5: t.push_back("infinite"); break;
      default: break;  // a bare go: its own time with an empty clock
    }
    if (chance(15)) t.push_back("ponder");
    if (chance(10)) add("depth", chance(50) ? "500" : "-3");
    if (chance(10)) t.push_back(chance(50) ? "banana" : "wtime");
    if (chance(15) && !legal.empty()) {
      t.push_back("searchmoves");
      for (int n = 1 + int(pick(4)); n > 0; n--) t.push_back(chance(85) ? legal[pick(legal.size())] : "h9h9");
    }
    return t;
  }

  // Whether the search ends by itself, and how soon at most.
  static bool endsByItself(const GoPlan& p, int turn) {
    const long long clock = turn == WHITE ? p.wtime : p.btime;
    const bool manage = !(p.sawDepth || p.sawMovetime || p.infinite || p.sawNodes);
    return !p.infinite && ((p.depth >= 1 && p.depth <= 5) || (p.nodes >= 1 && p.nodes <= 4000) ||
                           (p.movetime != 0 && p.movetime <= 40) || (manage && clock <= 400));
  }

  void search() {
    const Board root = board_;
    const std::vector<std::string> legal = moveTexts(root);
    const std::vector<std::string> tokens = goTokens(legal);
    const GoPlan plan = readGo(tokens, legal);
    std::string line;
    for (const std::string& t : tokens) line += (line.empty() ? "" : " ") + t;
    if (chance(5)) line = "go" + line.substr(2) + "   ";
    bool waiting = plan.ponder, needsStop = !endsByItself(plan, root.turn);
    if (chance(15)) {
      send(line + "\nstop");  // in the same write as the go, as a hasty GUI would
      waiting = needsStop = false;
    } else send(line);
    figures_.searches++;
    if (waiting && chance(50)) {
      pause();
      send("ponderhit");
      waiting = false;
    }
    // An open-ended search (infinite or ponder) does not hold isready back; commands
    // that wait for the search are safe only while it is sure to end.
    if ((plan.infinite || plan.ponder) && chance(30)) isreadyStorm();
    if (!waiting && !needsStop) {
      if (chance(30)) isreadyStorm();
      if (chance(10)) setOption();
      if (chance(10)) setPosition();
    }
    if (waiting || needsStop || chance(25)) pause(), send("stop");

    const std::optional<std::string> best = await([](const std::string& l) { return l.rfind("bestmove", 0) == 0; },
                                                  AnswerBound);
    ASSERT_TRUE(best) << "no bestmove within the bound for " << fenOf(root) << "\n" << engine_.errors();
    checkBestmove(*best, root, legal, plan);
  }

  void pause() {
    if (chance(70)) std::this_thread::sleep_for(Milliseconds(pick(25)));
  }

  void checkBestmove(const std::string& line, const Board& root, const std::vector<std::string>& legal,
                     const GoPlan& plan) {
    const std::vector<std::string> w = words(line);
    ASSERT_TRUE(w.size() == 2 || (w.size() == 4 && w[2] == "ponder")) << line;
    if (legal.empty()) {
      EXPECT_EQ(w[1], "0000") << fenOf(root);
      return;
    }
    Board after = root;
    ASSERT_TRUE(playText(&after, w[1])) << line << " is not legal in " << fenOf(root);
    if (plan.searchmoves && !plan.named.empty()) {
      EXPECT_NE(std::find(plan.named.begin(), plan.named.end(), w[1]), plan.named.end())
          << line << " is not among the searchmoves in " << fenOf(root);
    }
    if (w.size() == 4) {
      EXPECT_TRUE(playText(&after, w[3])) << line << " has an illegal reply in " << fenOf(root);
    }
  }

  // A whole game against itself on short searches, the move list growing each turn.
  void playGame() {
    send("ucinewgame");
    Board board;
    boardFromFEN(&board, pool_[0].c_str(), chess960_);
    std::string moves;
    for (int ply = 0; ply < 300; ply++) {
      const std::vector<std::string> legal = moveTexts(board);
      if (legal.empty() || boardIsDrawn(&board, 0)) break;
      send("position startpos" + (moves.empty() ? "" : " moves" + moves));
      send(chance(50) ? "go nodes " + std::to_string(200 + pick(800)) : "go wtime 300 btime 300 winc 5 binc 5");
      const std::optional<std::string> best = await([](const std::string& l) { return l.rfind("bestmove", 0) == 0; },
                                                    AnswerBound);
      ASSERT_TRUE(best) << "no bestmove in game at " << fenOf(board);
      const std::vector<std::string> w = words(*best);
      ASSERT_GE(w.size(), 2u);
      ASSERT_TRUE(playText(&board, w[1])) << *best << " in " << fenOf(board);
      moves += " " + w[1];
      figures_.gamePlies++;
    }
    const std::string final = "position startpos" + (moves.empty() ? "" : " moves" + moves);
    send(final);
    modelPosition(final, &board_, &undo_);
    figures_.games++;
  }

  // ---- idle commands -------------------------------------------------------------

  void setOption() {
    static const char* const syzygy[] = {VELMORAN_TEST_DATA "/syzygy", "<empty>", "", "/nonexistent/dir",
                                         VELMORAN_TEST_DATA "/syzygy;/tmp"};
    std::string line = "setoption name ";
    switch (pick(11)) {
      case 0: line += "Hash value " + randomValue(0, 48, false); break;
      case 1: line += "Threads value " + randomValue(1, 4, false); break;
      case 2: line += "MultiPV value " + randomValue(0, 6); break;
      case 3: line += std::string("SyzygyPath value ") + syzygy[pick(5)]; break;
      case 4: line += std::string("UCI_Chess960 value ") + (chance(50) ? "true" : "false"); break;
      case 5: line += "SyzygyProbeDepth value " + randomValue(0, 10); break;
      case 6: line += std::string("AnalysisMode value ") + (chance(50) ? "true" : "false"); break;
      case 7: line += "MoveOverhead value " + randomValue(0, 50); break;
      case 8: line += "ContemptDrawPenalty value " + randomValue(-400, 400); break;
      case 9: line += "Ponder value " + std::string(chance(50) ? "true" : "maybe"); break;
      default: line += "NoSuchOption value 3"; break;
    }
    if (line == "setoption name UCI_Chess960 value true") chess960_ = 1;
    if (line == "setoption name UCI_Chess960 value false") chess960_ = 0;
    send(line);
  }

  // The board the engine draws must be the model's.
  void checkPrint() {
    send("print");
    const std::string expected = fenOf(board_);
    const std::optional<std::string> fen = await(
        // An info line naming a deep enough path can have the same shape.
        [](const std::string& l) {
          return l.rfind("info", 0) != 0 && std::count(l.begin(), l.end(), '/') == 7 && words(l).size() == 6;
        },
        AnswerBound);
    ASSERT_TRUE(fen) << "print gave no FEN";
    EXPECT_EQ(*fen, expected) << "the engine's board left the model's";
  }

  void checkPerft() {
    const int depth = 1 + int(pick(3));
    send("perft " + std::to_string(depth));
    const uint64_t expected = perft(&board_, depth);
    const std::optional<std::string> count = await(
        [](const std::string& l) { return !l.empty() && l.find_first_not_of("0123456789") == std::string::npos; },
        AnswerBound);
    ASSERT_TRUE(count) << "perft gave no count";
    EXPECT_EQ(*count, std::to_string(expected)) << fenOf(board_);
  }

  // Lines that must change nothing: near misses of commands, control bytes, and a
  // line longer than the input buffer.
  void garbage() {
    static const char* const nearMisses[] = {"isreadyX", "uci x", "quitting", "stop now",          "Quit",
                                             "",         "   ",   "goodbye",  "ucinewgame please", "ponderhit!"};
    if (chance(10)) {
      send("position startpos moves" + std::string(9000, ' ') + "e2e4");
      return;
    }
    if (chance(40)) return send(nearMisses[pick(10)]);
    std::string line = "z";
    for (int n = int(pick(80)); n > 0; n--) line += char(1 + pick(255));
    std::replace(line.begin(), line.end(), '\n', ' ');
    figures_.commands++;
    ASSERT_TRUE(engine_.sendRaw(line + "\n"));
  }

  EngineProcess engine_;
  std::mt19937_64 rng_;
  std::vector<std::string> pool_;
  Board board_;
  Undo undo_;
  int chess960_ = 0;
  long readySent_ = 0, readySeen_ = 0;
  std::vector<std::string> sent_;
  Figures figures_;
};

void runStream(uint64_t seed, long steps) {
  Torture torture(seed);
  torture.run(steps);
  const Figures& f = torture.figures();
  std::printf("[ torture  ] seed %llu: %ld commands, %ld searches, %ld readyok, %ld games (%ld plies)\n",
              (unsigned long long)seed, f.commands, f.searches, f.readyoks, f.games, f.gamePlies);
  ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
}

long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atol(text) : fallback;
}

TEST(Torture, RandomCommandStreams) {
  for (uint64_t seed = 1; seed <= 2 && !HasFailure(); seed++) runStream(seed, envNumber("VELMORAN_TORTURE_STEPS", 300));
}

// VELMORAN_TORTURE_SEED picks the first stream, VELMORAN_TORTURE_STREAMS how many.
TEST(Torture, LongRandomCommandStreams) {
  if (!std::getenv("VELMORAN_LONG_TESTS") || std::string(std::getenv("VELMORAN_LONG_TESTS")) != "1")
    GTEST_SKIP() << "set VELMORAN_LONG_TESTS=1";
  const long first = envNumber("VELMORAN_TORTURE_SEED", 1000), streams = envNumber("VELMORAN_TORTURE_STREAMS", 20);
  for (long seed = first; seed < first + streams && !HasFailure(); seed++)
    runStream(uint64_t(seed), envNumber("VELMORAN_TORTURE_STEPS", 3000));
}

}  // namespace
