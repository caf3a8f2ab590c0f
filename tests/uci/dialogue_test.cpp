// The dialogue as a GUI sees it: handshake, options, position, print, perft, the end
// of the dialogue and malformed input, all through pipes to the real binary.

#include <cstdlib>

#include "uci_support.h"

namespace {

const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const KiwipeteFEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// The drawing of print, rebuilt from the placement field of a FEN.
std::vector<std::string> expectedDrawing(const std::string& fen) {
  const std::string rule = "     |----|----|----|----|----|----|----|----|";
  std::vector<std::string> lines = {""};
  std::istringstream ranks(fen.substr(0, fen.find(' ')));
  int rank = 8;
  for (std::string row; std::getline(ranks, row, '/'); rank--) {
    std::string line = "   " + std::to_string(rank) + " ";
    for (char c : row) {
      if (std::isdigit(static_cast<unsigned char>(c))) {
        for (int i = 0; i < c - '0'; i++) line += "|    ";
      } else if (std::isupper(static_cast<unsigned char>(c))) line += std::string("| *") + c + " ";
      else line += std::string("|  ") + c + " ";
    }
    lines.push_back(rule);
    lines.push_back(line + "|");
  }
  lines.push_back(rule);
  lines.push_back("        A    B    C    D    E    F    G    H");
  lines.push_back("");
  lines.push_back(fen);
  lines.push_back("");
  for (const std::string& line : printedNetworkLines(fen)) lines.push_back(line);
  return lines;
}

TEST(Dialogue, UciReplyIsExact) {
  EngineProcess engine;
  ASSERT_TRUE(engine.started());
  engine.send("uci");
  const std::vector<std::string> expected = {
      "id name Velmoran 13.07 (POPCNT)",
      "id author the Velmoran developers",
      "option name Hash type spin default 16 min 2 max 131072",
      "option name Threads type spin default 1 min 1 max 2048",
      "option name EvalFile type string default <empty>",
      "option name MultiPV type spin default 1 min 1 max 256",
      "option name ContemptDrawPenalty type spin default 0 min -300 max 300",
      "option name ContemptComplexity type spin default 0 min -100 max 100",
      "option name MoveOverhead type spin default 300 min 0 max 10000",
      "option name SyzygyPath type string default <empty>",
      "option name SyzygyProbeDepth type spin default 0 min 0 max 127",
      "option name Ponder type check default false",
      "option name AnalysisMode type check default false",
      "option name UCI_Chess960 type check default false",
      "uciok",
  };
  EXPECT_EQ(engine.readUntil("uciok"), expected);
  engine.send("isready");
  EXPECT_EQ(engine.readLine(10s), "readyok");
}

TEST(Dialogue, OnlyExactWordsAndKnownPrefixesAreCommands) {
  ReadyEngine engine;
  for (const char* line : {"uci ", " uci", "isready ", "UCI", "xyzzy", "", "    ", "ponderhitx", "stop now",
                           "ucinewgamex", "quit ", "quitting"})
    EXPECT_EQ(engine.ask(line), std::vector<std::string>{}) << '"' << line << '"';
  EXPECT_FALSE(engine.waitExit(0ms)) << "a line that is not exactly quit ended the engine";
}

struct OptionCase {
  const char* command;
  std::vector<std::string> reply;
};

TEST(Dialogue, EverySetoptionRepliesExactly) {
  const OptionCase cases[] = {
      {"setoption name Hash value 24", {"info string set Hash to 16MB"}},
      {"setoption name Hash value 3", {"info string set Hash to 2MB"}},
      {"setoption name Hash value 0", {"info string set Hash to 2MB"}},
      {"setoption name Hash value -40", {"info string set Hash to 2MB"}},
      {"setoption name Hash value", {"info string set Hash to 2MB"}},
      {"setoption name Hash value 64", {"info string set Hash to 64MB"}},
      {"setoption name Threads value 3", {"info string set Threads to 3"}},
      {"setoption name Threads value 0", {"info string set Threads to 1"}},
      {"setoption name Threads value -9", {"info string set Threads to 1"}},
      {"setoption name EvalFile value net.bin", evalFileReplyForMissingFile("net.bin")},
      {"setoption name MultiPV value 3", {"info string set MultiPV to 3"}},
      {"setoption name MultiPV value 0", {"info string set MultiPV to 1"}},
      {"setoption name MultiPV value 1000", {"info string set MultiPV to 256"}},
      {"setoption name ContemptDrawPenalty value -25", {"info string set ContemptDrawPenalty to -25"}},
      {"setoption name ContemptDrawPenalty value 301", {"info string set ContemptDrawPenalty to 300"}},
      {"setoption name ContemptDrawPenalty value -99999999999999999999",
       {"info string set ContemptDrawPenalty to -300"}},
      {"setoption name ContemptComplexity value 40", {"info string set ContemptComplexity to 40"}},
      {"setoption name ContemptComplexity value 101", {"info string set ContemptComplexity to 100"}},
      {"setoption name ContemptComplexity value -500", {"info string set ContemptComplexity to -100"}},
      {"setoption name MoveOverhead value 50", {"info string set MoveOverhead to 50"}},
      {"setoption name MoveOverhead value -1", {"info string set MoveOverhead to 0"}},
      {"setoption name MoveOverhead value 123456", {"info string set MoveOverhead to 10000"}},
      {"setoption name MoveOverhead value 7ms", {"info string set MoveOverhead to 7"}},
      {"setoption name SyzygyPath value <empty>", {"info string set SyzygyPath to <empty>"}},
      {"setoption name SyzygyProbeDepth value 6", {"info string set SyzygyProbeDepth to 6"}},
      {"setoption name SyzygyProbeDepth value 500", {"info string set SyzygyProbeDepth to 127"}},
      {"setoption name SyzygyProbeDepth value -2", {"info string set SyzygyProbeDepth to 0"}},
      {"setoption name Ponder value true", {}},
      {"setoption name AnalysisMode value true", {"info string set AnalysisMode to true"}},
      {"setoption name AnalysisMode value false", {"info string set AnalysisMode to false"}},
      {"setoption name AnalysisMode value maybe", {}},
      {"setoption name UCI_Chess960 value true", {"info string set UCI_Chess960 to true"}},
      {"setoption name UCI_Chess960 value false", {"info string set UCI_Chess960 to false"}},
      {"setoption name NoSuchOption value 3", {}},
      {"setoption name hash value 8", {}},
      {"setoption", {}},
  };
  ReadyEngine engine;
  for (const OptionCase& c : cases) EXPECT_EQ(engine.ask(c.command), c.reply) << c.command;
}

// Sets an environment variable for the children started while it lives.
struct ScopedEnvironment {
  std::string name, saved;
  bool existed;
  ScopedEnvironment(const std::string& variable, const std::string& extra) : name(variable) {
    const char* previous = std::getenv(name.c_str());
    existed = previous != nullptr;
    saved = existed ? previous : "";
    setenv(name.c_str(), (saved + (saved.empty() ? "" : ":") + extra).c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (existed) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST(Dialogue, HashBeyondTheMachineKeepsAWorkingTable) {
  // Under a sanitizer a refused allocation must come back as null, as it does in a
  // normal build, instead of ending the process.
  const ScopedEnvironment asan("ASAN_OPTIONS", "allocator_may_return_null=1");
  const ScopedEnvironment tsan("TSAN_OPTIONS", "allocator_may_return_null=1");
  ReadyEngine engine;
  const std::vector<std::string> reply = engine.ask("setoption name Hash value 99999999999999");
  ASSERT_FALSE(reply.empty());
  // Either the largest table was had, or the failure is said and a table remains.
  if (reply.back() != "info string set Hash to 131072MB") {
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0].rfind("info string could not allocate 131072MB for Hash", 0), 0u) << reply[0];
    EXPECT_EQ(reply[1], "info string set Hash to 16MB");
  }
  engine.send("go depth 5");
  EXPECT_TRUE(engine.waitForPrefix("bestmove", 30s));
}

TEST(Dialogue, FailedAllocationsKeepTheOldTableAndThreads) {
#ifdef VELMORAN_SANITIZED
  GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
  // 200 MB of address space: room for the engine, not for 64 threads or 1 GB of table.
  EngineProcess engine({"-c", "ulimit -v 200000 && exec \"$0\"", DefaultBinary}, "/bin/sh");
  engine.send("uci");
  ASSERT_TRUE(engine.waitForPrefix("uciok", 10s));
  const OptionCase cases[] = {
      {"setoption name Threads value 3", {"info string set Threads to 3"}},
      {"setoption name Threads value 64",
       {"info string could not allocate 64 threads, kept 3", "info string set Threads to 3"}},
      {"setoption name Hash value 1024",
       {"info string could not allocate 1024MB for Hash, kept 16MB", "info string set Hash to 16MB"}},
  };
  for (const OptionCase& c : cases) {
    engine.send(c.command);
    engine.send("isready");
    std::vector<std::string> reply = engine.readUntil("readyok");
    ASSERT_FALSE(reply.empty()) << c.command;
    reply.pop_back();
    EXPECT_EQ(reply, c.reply) << c.command;
  }
  engine.send("go depth 6");
  EXPECT_TRUE(engine.waitForPrefix("bestmove", 30s));
  engine.send("quit");
  EXPECT_EQ(engine.waitExit(10s), 0);
#endif
}

struct PositionCase {
  std::vector<std::string> commands;  // sent in order, the last followed by print
  std::string fen;                    // what print must then show
  bool rejected = false;              // the last command names a FEN the board refuses
};

TEST(Dialogue, PositionThenPrintDrawsTheBoard) {
  const PositionCase cases[] = {
      {{"position startpos"}, StartFEN},
      {{"position startpos moves e2e4 e7e5"}, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {{"position startpos moves e2e4 e7e5 g1f3 b8c6"},
       "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"},
      // Tokens that are no legal move are skipped, the rest are played.
      {{"position startpos moves e2e4 e2e5 zz e7e5   g1f3"},
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2"},
      {{"position startpos moves e2e4 e7e5", "position startpos"}, StartFEN},
      {{std::string("position fen ") + KiwipeteFEN}, KiwipeteFEN},
      {{std::string("position fen ") + KiwipeteFEN + " moves e1c1 h3g2 d5e6"},
       "r3k2r/p1ppqpb1/bn2Pnp1/4N3/1p2P3/2N2Q2/PPPBBPpP/2KR3R b kq - 0 2"},
      {{"position fen 8/8/8/8/8/8/4k3/4K3 w - - 0 1"}, StartFEN, true},  // kings touching
      {{"position startpos moves e2e4", "position fen nonsense moves e7e5"},
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
       true},
      // Without startpos or fen the moves go on from the current board.
      {{"position startpos moves e2e4", "position moves e7e5"},
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {{"position fen"}, StartFEN, true},
      {{"setoption name UCI_Chess960 value true", "position fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1"},
       "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1"},
  };
  for (const PositionCase& c : cases) {
    ReadyEngine engine;
    std::vector<std::string> reply;
    for (const std::string& command : c.commands) reply = engine.ask(command);
    EXPECT_EQ(reply.size(), c.rejected ? 1u : 0u) << c.commands.back();
    EXPECT_EQ(engine.ask("print"), expectedDrawing(c.fen)) << c.commands.back();
  }
}

TEST(Dialogue, RejectedFenSaysSoOnceAndKeepsTheBoard) {
  ReadyEngine engine;
  engine.ask("position startpos moves d2d4");
  for (const char* bad : {"position fen 9/8/8/8/8/8/8/8 w - - 0 1", "position fen rnbqkbnr/pppppppp w",
                          "position fen 8/8/8/8/8/8/8/8 w - - 0 1", "position fen"}) {
    const std::vector<std::string> reply = engine.ask(bad);
    ASSERT_EQ(reply.size(), 1u) << bad;
    EXPECT_EQ(reply[0].rfind("info string", 0), 0u) << reply[0];
  }
  EXPECT_EQ(engine.ask("print"), expectedDrawing("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"));
}

TEST(Dialogue, CastlingIsWrittenKingToSquareOrKingTakesRook) {
  const char* const Corner = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  const struct {
    const char* chess960;
    const char* moves;
    const char* fen;
  } cases[] = {
      {"false", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
      {"false", "e1h1", Corner},
      {"false", "e1c1 e8g8", "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2"},
      {"true", "e1h1", "r3k2r/8/8/8/8/8/8/R4RK1 b ha - 1 1"},
      {"true", "e1g1", "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1"},
      {"true", "e1a1 e8h8", "r4rk1/8/8/8/8/8/8/2KR3R w - - 2 2"},
  };
  for (const auto& c : cases) {
    ReadyEngine engine;
    engine.ask(std::string("setoption name UCI_Chess960 value ") + c.chess960);
    engine.ask(std::string("position fen ") + Corner + " moves " + c.moves);
    EXPECT_EQ(engine.ask("print"), expectedDrawing(c.fen)) << c.chess960 << " " << c.moves;
  }
}

TEST(Dialogue, Chess960SettingWaitsForTheNextPosition) {
  ReadyEngine engine;
  engine.ask("position startpos");
  engine.ask("setoption name UCI_Chess960 value true");
  EXPECT_EQ(engine.ask("print").at(20), StartFEN);
  engine.ask("position startpos");
  EXPECT_EQ(engine.ask("print").at(20), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
}

TEST(Dialogue, PerftCountsAndLeavesTheBoardAlone) {
  const struct {
    const char* command;
    const char* count;
  } cases[] = {
      {"perft 1", "20"}, {"perft 3", "8902"}, {"perft 0", "1"},   {"perft", "1"},
      {"perft -4", "1"}, {"perft x", "1"},    {"perft 2", "400"},
  };
  ReadyEngine engine;
  for (const auto& c : cases) EXPECT_EQ(engine.ask(c.command), std::vector<std::string>{c.count}) << c.command;
  engine.ask(std::string("position fen ") + KiwipeteFEN);
  EXPECT_EQ(engine.ask("perft 3"), std::vector<std::string>{"97862"});
  EXPECT_EQ(engine.ask("print"), expectedDrawing(KiwipeteFEN));
}

TEST(Dialogue, QuitAndEndOfInputEndTheProcess) {
  {
    ReadyEngine engine;
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(10s), 0);
  }
  {
    ReadyEngine engine;
    engine.closeInput();
    EXPECT_EQ(engine.waitExit(10s), 0);
  }
  {
    // A search in progress does not hold the process.
    ReadyEngine engine;
    engine.send("go infinite");
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(10s), 0);
  }
  {
    // The last line need not end with a newline.
    EngineProcess engine;
    engine.sendRaw("isready");
    engine.closeInput();
    EXPECT_EQ(engine.readLine(10s), "readyok");
    EXPECT_EQ(engine.waitExit(10s), 0);
  }
}

TEST(Dialogue, MalformedLinesNeitherCrashNorSpillIntoTheNext) {
  ReadyEngine engine;
  // Carriage returns end the line.
  engine.sendRaw("position startpos moves e2e4\r\nisready\r\n");
  EXPECT_EQ(engine.readLine(10s), "readyok");
  // Text after a NUL byte is dropped, and the next line is read as it is.
  engine.sendRaw(std::string("isre\0ady\nisready\n", 17));
  EXPECT_EQ(engine.readLine(10s), "readyok");
  EXPECT_EQ(engine.drain(300ms), std::vector<std::string>{});
  // A line longer than the buffer is dropped whole: its tail is not a new command.
  engine.sendRaw("position startpos moves" + std::string(9000, ' ') + "d2d4\nprint\n");
  const std::vector<std::string> reply = engine.readUntil("rnbqkbnr");
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0].rfind("info string", 0), 0u);
  EXPECT_EQ(reply.back(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(engine.readLine(10s), "");
  for (const std::string& line : printedNetworkLines("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"))
    EXPECT_EQ(engine.readLine(10s), line);
  // Binary garbage and lone blanks.
  const char garbage[] = "\x01\x02\xff\xfe go\x7f\n \n\t\n";
  engine.sendRaw(std::string(garbage, sizeof garbage - 1));
  EXPECT_EQ(engine.sync(), std::vector<std::string>{});
  EXPECT_FALSE(engine.waitExit(0ms));
}

TEST(Dialogue, UcinewgameKeepsTheDialogueGoing) {
  ReadyEngine engine;
  engine.ask("position startpos moves e2e4");
  EXPECT_EQ(engine.ask("ucinewgame"), std::vector<std::string>{});
  engine.send("go depth 4");
  EXPECT_TRUE(engine.waitForPrefix("bestmove", 30s));
  EXPECT_EQ(engine.ask("stop"), std::vector<std::string>{});
}

}  // namespace
