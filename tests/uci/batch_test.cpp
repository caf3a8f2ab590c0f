// The command-line modes: bench and evalbook, run as a user runs them.

#include <fstream>
#include <regex>

#include "uci_support.h"

namespace {

const std::string Rule(81, '=');

// A run whose layout is broken gives back these defaults. The zeros fail the depth or node
// expectations of the tests, so a missing table can't pass for a good one.
struct BenchTable {
  std::vector<std::string> rows;  // the 50 "Bench [# n]" lines
  // Stays 0 when the OVERALL line does not parse.
  uint64_t overallNodes = 0;
  // The greatest depth in the info lines above the table. The tests read the depth a run really
  // reached from it.
  int maxInfoDepth = 0;
};

// Checks the layout of a bench run (two rules around 50 rows, then OVERALL, each row
// with its fields at their widths and a legal best move) and returns its table.
BenchTable readBenchTable(const BatchResult& run) {
  // The checks are EXPECTs because a function that returns a value can't use ASSERT. Whatever
  // later lines depend on is therefore guarded by an early return or a continue.
  BenchTable table;
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
  const auto rule = std::find(run.lines.begin(), run.lines.end(), Rule);
  EXPECT_NE(rule, run.lines.end());
  // The table must be the end of the output: 1 rule + 50 rows + 1 rule + 1 OVERALL line = 53. The
  // offsets 51 and 52 below are in range only after this test.
  if (rule == run.lines.end() || run.lines.end() - rule != 53) return table;
  EXPECT_EQ(*(rule - 1), "") << "the table starts after an empty line";
  EXPECT_EQ(*(rule + 51), Rule);

  // Searches print their info lines before the table, so the scan stops at the empty line above
  // the first rule.
  for (auto line = run.lines.begin(); line < rule - 1; ++line)
    if (line->rfind("info depth", 0) == 0) table.maxInfoDepth = std::max(table.maxInfoDepth, infoValue(*line, "depth"));

  // The pattern takes any number of blanks between fields, so that a wrong width still parses and
  // is reported as such below. A score may be negative, a move may carry a promotion letter, and
  // only the ponder move may be 0000.
  static const std::regex Row(
      R"(Bench \[# +(\d+)\] +(-?\d+) cp  Best: *([a-h][1-8][a-h][1-8][nbrq]?)  Ponder: *([a-h][1-8][a-h][1-8][nbrq]?|0000) +(\d+) nodes +(\d+) nps)");
  uint64_t total = 0;
  // The row offsets fit only while BENCHMARK_COUNT is 50, the number built into the 51, 52 and 53
  // of this function.
  for (int i = 0; i < BENCHMARK_COUNT; i++) {
    const std::string& line = *(rule + 1 + i);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, Row)) << line;
    // Without a match the groups are empty and std::stoi would throw, ending the test before the
    // other rows are checked.
    if (m.empty()) continue;
    EXPECT_EQ(std::stoi(m[1]), i + 1);
    char formatted[160];
    // The row is printed again from its parsed values and must come out identical. Best:%6s, for
    // example, gives two blanks before e2e4 but one before e7e8q.
    std::snprintf(formatted, sizeof formatted, "Bench [# %2d] %5d cp  Best:%6s  Ponder:%6s %12llu nodes %8d nps", i + 1,
                  std::stoi(m[2]), m[3].str().c_str(), m[4].str().c_str(), std::stoull(m[5]), std::stoi(m[6]));
    EXPECT_EQ(line, formatted) << "field widths";
    // The row number picks the position, so this also fails when rows are printed in another order
    // than Benchmarks.
    EXPECT_TRUE(contains(legalMoveTexts(Benchmarks[i]), m[3])) << Benchmarks[i] << " " << m[3];
    // The ponder move is a legal reply, or the null move when the search has none.
    if (m[4] != "0000") {
      // The two moves are checked as a sequence, the ponder move in the position after the best
      // move.
      EXPECT_TRUE(movesAreLegal(Benchmarks[i], {m[3], m[4]})) << Benchmarks[i] << " " << line;
    }
    total += std::stoull(m[5]);
    table.rows.push_back(line);
  }

  std::smatch m;
  static const std::regex Overall(R"(OVERALL: +(\d+) nodes +(\d+) nps)");
  const std::string& overall = *(rule + 52);
  EXPECT_TRUE(std::regex_match(overall, m, Overall)) << overall;
  // "OVERALL: " has 9 characters and 9 + 53 = 62. A row also has 62 characters before " nodes", so
  // the total stands under the node counts of the rows.
  EXPECT_EQ(overall.find(" nodes"), 62u) << "the total is right-aligned in 53 columns";
  if (!m.empty()) table.overallNodes = std::stoull(m[1]);
  EXPECT_EQ(table.overallNodes, total) << "OVERALL is the sum of the rows";
  return table;
}

TEST(Bench, SameDepthGivesTheSameSignature) {
  // Two separate processes, so nothing the first one learned, such as its hash table, can reach
  // the second.
  const BatchResult first = runEngineBatch({"bench", "8"}, "", 300s);
  const BatchResult second = runEngineBatch({"bench", "8"}, "", 300s);
  const BenchTable a = readBenchTable(first), b = readBenchTable(second);
  EXPECT_EQ(a.rows.size(), 50u);
  EXPECT_EQ(a.maxInfoDepth, 8);
  // Guards the comparison below: two runs that both failed to parse would agree on 0 nodes.
  EXPECT_GT(a.overallNodes, 0u);
  EXPECT_EQ(a.overallNodes, b.overallNodes);
  // Everything but the speed is reproducible, row by row.
  for (size_t i = 0; i < a.rows.size() && i < b.rows.size(); i++)
    EXPECT_EQ(a.rows[i].substr(0, a.rows[i].find(" nodes")), b.rows[i].substr(0, b.rows[i].find(" nodes")));
}

TEST(Bench, ArgumentsChooseDepthThreadsHashAndNetwork) {
  // The arguments are depth, threads and hash size in that order. Node counts are left unchecked
  // here, since threads that share a search need not visit the same nodes twice.
  const BenchTable twoThreads = readBenchTable(runEngineBatch({"bench", "6", "2", "64"}, "", 300s));
  EXPECT_EQ(twoThreads.rows.size(), 50u);
  EXPECT_EQ(twoThreads.maxInfoDepth, 6);

  // A network that can't be loaded must not stop the bench: its messages come first and the table
  // still follows.
  const BatchResult withNetwork = runEngineBatch({"bench", "3", "1", "16", "net.bin"}, "", 300s);
  const std::vector<std::string> reply = evalFileReplyForMissingFile("net.bin");
  // Has to be fatal, because the range built from begin() + reply.size() would otherwise run past
  // the end.
  ASSERT_GE(withNetwork.lines.size(), reply.size());
  EXPECT_EQ(std::vector<std::string>(withNetwork.lines.begin(), withNetwork.lines.begin() + long(reply.size())), reply);
  EXPECT_EQ(readBenchTable(withNetwork).maxInfoDepth, 3);

  // Values no search can use are brought into range rather than obeyed.
  EXPECT_EQ(readBenchTable(runEngineBatch({"bench", "-3", "0", "-1"}, "", 300s)).maxInfoDepth, 1);
}

// The one recorded node count of the default bench: the engine's signature.
uint64_t recordedSignature() {
#if VELMORAN_NNUE
  // Each evaluation flavour has its own file, as another evaluation steers the search through
  // other nodes.
  const std::string path = std::string(VELMORAN_SOURCE_DIR) + "/tests/bench-signature-nnue";
#else
  const std::string path = std::string(VELMORAN_SOURCE_DIR) + "/tests/bench-signature";
#endif
  std::ifstream in(path);
  // A second word lands in rest and fails the check, so a file with a note after the number is
  // refused. A missing file leaves both strings empty.
  std::string text, rest;
  in >> text >> rest;
  EXPECT_TRUE(std::regex_match(text, std::regex("[1-9][0-9]*")) && rest.empty())
      << path << " must hold one node count, not \"" << text << " " << rest << "\"";
  // std::stoull throws on an empty string. Returning 0 lets the calling test fail on its
  // comparison instead.
  return text.empty() ? 0 : std::stoull(text);
}

TEST(Bench, DefaultsSearchEveryPositionToDepthThirteenWithTheRecordedSignature) {
  // No arguments, so the depth comes from the engine's own default. The time limit is four times
  // that of the shallower runs.
  const BenchTable table = readBenchTable(runEngineBatch({"bench"}, "", 1200s));
  EXPECT_EQ(table.rows.size(), 50u);
  EXPECT_EQ(table.maxInfoDepth, 13);
  EXPECT_EQ(table.overallNodes, recordedSignature())
      << "a change of the search's nodes updates tests/bench-signature and says Bench: N in its commit";
}

// The file goes to the test temp directory and replaces one of the same name.
std::string writeBook(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  // The stream is a temporary, destroyed at the semicolon. That flushes and closes the file before
  // an engine opens it.
  std::ofstream(path) << text;
  return path;
}

TEST(EvalBook, SearchesEveryFenLineAndSkipsTheRest) {
  const std::string fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
  };
  const std::string path = writeBook("velmoran_book.txt", fens[0] + "\nthis is no position\n\n" + fens[1] + "\r\n" +
                                                              std::string(400, 'k') + "\n" + fens[2]);
  const BatchResult run = runEngineBatch({"evalbook", path, "5"}, "", 120s);
  EXPECT_EQ(run.exitStatus, 0);

  std::vector<std::string> fenLines;
  int maxDepth = 0;
  for (const std::string& line : run.lines) {
    // "FEN: " is 5 characters long, and the rest must equal the line of the book without its
    // carriage return.
    if (line.rfind("FEN: ", 0) == 0) fenLines.push_back(line.substr(5));
    else if (line.rfind("info depth", 0) == 0) maxDepth = std::max(maxDepth, infoValue(line, "depth"));
  }
  EXPECT_EQ(fenLines, std::vector<std::string>(std::begin(fens), std::end(fens)));
  EXPECT_EQ(maxDepth, 5);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_TRUE(std::regex_match(run.lines.back(), std::regex(R"(Time \d+ms)"))) << run.lines.back();
  EXPECT_NE(run.errors.find("line 2 "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("line 5 "), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("line 3 "), std::string::npos) << "blank lines are no error: " << run.errors;
}

// An info line without its clock-dependent fields.
std::string withoutTimes(const std::string& line) {
  std::vector<std::string> w = splitWords(line);
  std::string kept;
  for (size_t i = 0; i < w.size(); i++) {
    // Drops the word and the value after it: "depth 5 time 12 nodes 900" becomes "depth 5 nodes
    // 900 ". The node count stays, so two equal results mean equal searches.
    if ((w[i] == "time" || w[i] == "nps") && i + 1 < w.size()) {
      i++;
      continue;
    }
    kept += w[i] + " ";
  }
  return kept;
}

// EPD lines carry operations after the four position fields. The position is read
// as if its move counters were absent, searched exactly as that FEN is, and the
// line is echoed as read.
TEST(EvalBook, EpdOperationsAfterThePositionAreIgnored) {
  // The first case has no counters, which gives 0 1. The second has them before its operations,
  // and they count. The third names counters as operations, which are ignored, so it is 0 1 again.
  const struct {
    std::string epd, fen;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4; id \"start\";",
       "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"r1bq1rk1/pp3ppp/2n1pn2/2bp4/2P5/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8 bm c4d5; c0 \"after 8 moves\";",
       "r1bq1rk1/pp3ppp/2n1pn2/2bp4/2P5/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"},
      {"4k3/8/8/8/8/8/8/4K2R w K - hmvc 3; fmvn 40;", "4k3/8/8/8/8/8/8/4K2R w K - 0 1"},
  };
  std::string book;
  // Each EPD line is followed by its plain FEN, so searches 2i and 2i + 1 form a pair. Equal info
  // lines also require that the first search leaves nothing behind that changes the second.
  for (const auto& c : cases) book += c.epd + "\n" + c.fen + "\n";
  const BatchResult run = runEngineBatch({"evalbook", writeBook("velmoran_epd.txt", book), "6"}, "", 120s);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");

  // The searches in file order, each with the info lines before its FEN line.
  std::vector<std::pair<std::string, std::vector<std::string>>> searches;
  std::vector<std::string> infos;
  for (const std::string& line : run.lines) {
    // The search lines only: the network flavour names its network first.
    if (line.rfind("info", 0) == 0 && line.rfind("info string", 0) != 0) infos.push_back(withoutTimes(line));
    // std::exchange hands over the collected lines and leaves infos empty for the next search.
    if (line.rfind("FEN: ", 0) == 0) searches.emplace_back(line.substr(5), std::exchange(infos, {}));
  }
  // Fatal, since the loop below indexes up to 2 * size - 1.
  ASSERT_EQ(searches.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(searches[2 * i].first, cases[i].epd);
    EXPECT_EQ(searches[2 * i + 1].first, cases[i].fen);
    // Two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(searches[2 * i].second.empty());
    EXPECT_EQ(searches[2 * i].second, searches[2 * i + 1].second) << cases[i].epd;
  }
}

TEST(EvalBook, UnreadableFileFailsWithAMessage) {
  const BatchResult run = runEngineBatch({"evalbook", "/nonexistent/velmoran/book.txt"}, "", 30s);
  // The status is optional. A run without one counts as 0 here and fails, so only a real exit with
  // an error code passes.
  EXPECT_NE(run.exitStatus.value_or(0), 0);
  EXPECT_NE(run.errors.find("/nonexistent/velmoran/book.txt"), std::string::npos) << run.errors;
  EXPECT_TRUE(run.lines.empty());
}

TEST(CommandLine, HelpAndVersionAnswerAndUnknownArgumentsFail) {
  // "benchmark" shows that a mode must match as a whole word, and "-h bench" that an unknown
  // argument is refused even with a valid mode after it. An empty firstLine means nothing on
  // standard output.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string firstLine, firstError;  // of standard output and standard error
  } cases[] = {
      {{"--version"}, 0, "Velmoran 13.07 (POPCNT)", ""},
      {{"--help"}, 0, "Usage: velmoran             the UCI dialogue on standard input and output", ""},
      {{"foo"}, 1, "", "velmoran: unknown argument foo"},
      {{"benchmark"}, 1, "", "velmoran: unknown argument benchmark"},
      {{"-h", "bench"}, 1, "", "velmoran: unknown argument -h"},
      {{"evalbook"}, 1, "", "velmoran: evalbook needs a file"},
  };
  for (const auto& c : cases) {
    // The dialogue must not start: its reply to uci would follow.
    const BatchResult run = runEngineBatch(c.args, "uci\nisready\n", 30s);
    EXPECT_EQ(run.exitStatus, c.status) << c.args[0];
    EXPECT_EQ(run.lines.empty() ? "" : run.lines[0], c.firstLine) << c.args[0];
    // Only the first error line is compared. When there is no newline, find gives npos and substr
    // takes the whole text.
    EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), c.firstError) << c.args[0];
    for (const std::string& line : run.lines) EXPECT_NE(line, "uciok") << c.args[0];
  }
}

}  // namespace
