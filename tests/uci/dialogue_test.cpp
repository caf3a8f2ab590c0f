// The dialogue as a GUI sees it: handshake, options, position, print, perft, the end
// of the dialogue and malformed input, all through pipes to the real binary.

#include <cstdlib>

#include "uci_support.h"

namespace {

const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Both sides may castle either way here and many captures are open, which exercises far more move
// rules than the start position.
const char* const KiwipeteFEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// The drawing of print, rebuilt from the placement field of a FEN.
std::vector<std::string> expectedDrawing(const std::string& fen) {
  const std::string rule = "     |----|----|----|----|----|----|----|----|";
  // The FEN ends up at index 20: the empty line is 0, the eight ranks with their rules take 1 to
  // 16, then come a rule, the file letters and another empty line. Tests that need only the FEN
  // read print's answer with at(20).
  std::vector<std::string> lines = {""};
  std::istringstream ranks(fen.substr(0, fen.find(' ')));
  // A FEN lists rank 8 first, so the label counts down with each '/'.
  int rank = 8;
  for (std::string row; std::getline(ranks, row, '/'); rank--) {
    std::string line = "   " + std::to_string(rank) + " ";
    for (char c : row) {
      // Every square is 5 characters wide: "|    " when empty, "| *P " for a white piece, "|  p "
      // for a black one. A digit stands for that many empty squares, so "4p3" draws four, a pawn
      // and three.
      if (std::isdigit(static_cast<unsigned char>(c))) {
        for (int i = 0; i < c - '0'; i++) line += "|    ";
      } else if (std::isupper(static_cast<unsigned char>(c))) line += std::string("| *") + c + " ";
      else line += std::string("|  ") + c + " ";
    }
    // A rule goes above each rank. The one added after the loop closes the board at the bottom.
    lines.push_back(rule);
    lines.push_back(line + "|");
  }
  lines.push_back(rule);
  lines.push_back("        A    B    C    D    E    F    G    H");
  lines.push_back("");
  lines.push_back(fen);
  lines.push_back("");
  // What follows the board depends on the evaluation built in, so the helper supplies these lines.
  for (const std::string& line : printedNetworkLines(fen)) lines.push_back(line);
  return lines;
}

TEST(Dialogue, UciReplyIsExact) {
  EngineProcess engine;
  ASSERT_TRUE(engine.started());
  engine.send("uci");
  // Order, spelling, defaults and limits are all part of the check. A new option or a changed
  // limit has to be entered here.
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
  // The list read includes the uciok that ended it, which is why expected ends with it too.
  EXPECT_EQ(engine.readUntil("uciok"), expected);
  engine.send("isready");
  // Reading a single line shows that nothing was printed between uciok and readyok.
  EXPECT_EQ(engine.readLine(10s), "readyok");
}

// Blanks and tabs around a line and between its keywords do not matter; a command
// is a whole word, and one without arguments is the whole line.
TEST(Dialogue, CommandsAreWholeWordsWhateverTheBlanksAroundThem) {
  // An empty reply means the line is ignored in silence. The near misses add letters or an
  // argument to real commands, such as "quitting" and "quit now", or change the case, as in "UCI".
  const struct {
    const char* line;
    std::vector<std::string> reply;  // before the readyok of the isready that follows
  } cases[] = {
      {"isready ", {"readyok"}},
      {" \tisready\t ", {"readyok"}},
      {"perft  2 ", {"400"}},
      {"\tperft\t3", {"8902"}},
      {"setoption name Hash  value 8", {"info string set Hash to 8MB"}},
      {" setoption\tname   Hash\tvalue   32  ", {"info string set Hash to 32MB"}},
      {"setoption  name MultiPV value 2", {"info string set MultiPV to 2"}},
      {"isreadyX", {}},
      {"goodbye", {}},
      {"gopher depth 1", {}},
      {"UCI", {}},
      {"xyzzy", {}},
      {"", {}},
      {"    ", {}},
      {"ponderhitx", {}},
      {"stop now", {}},
      {"ucinewgamex", {}},
      {"quitting", {}},
      {"quit now", {}},
      {"printx", {}},
      {"perftx 2", {}},
      {"positionx startpos moves e2e4", {}},
      {"setoptionx name Hash value 8", {}},
      {"uci x", {}},
  };
  // One engine takes all the lines in turn, so a near miss that had an effect would show in the
  // checks after the loop.
  ReadyEngine engine;
  for (const auto& c : cases) {
    // Everything up to the readyok of an isready sent after the line.
    engine.send(c.line);
    engine.send("isready");
    std::vector<std::string> reply;
    // A case that itself answers readyok needs two of them read, its own and that of the added
    // isready. Stopping at the first would leave the second in the pipe and shift the replies of
    // the cases after it.
    for (size_t readyoks = 1 + std::count(c.reply.begin(), c.reply.end(), "readyok"); readyoks > 0; readyoks--) {
      const std::vector<std::string> part = engine.readUntil("readyok", 10s);
      reply.insert(reply.end(), part.begin(), part.end());
    }
    ASSERT_FALSE(reply.empty()) << '"' << c.line << '"';
    // Removes the readyok of the added isready, which is no part of the reply under test.
    reply.pop_back();
    EXPECT_EQ(reply, c.reply) << '"' << c.line << '"';
  }
  // A wait of 0 ms only asks whether the process has already ended.
  EXPECT_FALSE(engine.waitExit(0ms)) << "a line that is not quit ended the engine";
  // The board is still the start position: no near miss of position moved it.
  EXPECT_EQ(engine.ask("print").at(20), StartFEN);

  // uci with blanks around it gives the whole reply.
  engine.send("  uci\t");
  const std::vector<std::string> reply = engine.readUntil("uciok");
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.front(), "id name Velmoran 13.07 (POPCNT)");
  // stop with blanks stops, quit with blanks quits.
  engine.send("go infinite");
  // "stop now" was ignored above, while trailing blanks alone leave stop a valid command. Without
  // it the infinite search would not answer within the 10 seconds.
  engine.send("stop \t");
  expectLegalBestmove(collectSearch(engine, 10s), StartFEN);
  engine.send("\tquit ");
  EXPECT_EQ(engine.waitExit(10s), 0);
}

// A command and the complete lines it must print before the next readyok. An empty list demands
// silence.
struct OptionCase {
  const char* command;
  std::vector<std::string> reply;
};

TEST(Dialogue, EverySetoptionRepliesExactly) {
  // Numbers outside the limits are brought to the nearest one, even when too long for an integer,
  // and a hash size goes down to a power of two: 24 gives 16 and 3 gives 2. Text that is not
  // wholly a number, such as "8 MB" or "1e9", changes nothing. Ponder, unknown names and a missing
  // name get no reply.
  const OptionCase cases[] = {
      {"setoption name Hash value 24", {"info string set Hash to 16MB"}},
      {"setoption name Hash value 3", {"info string set Hash to 2MB"}},
      {"setoption name Hash value 0", {"info string set Hash to 2MB"}},
      {"setoption name Hash value -40", {"info string set Hash to 2MB"}},
      {"setoption name Hash value", {"info string Hash unchanged: \"\" is not a number"}},
      {"setoption name Hash", {"info string Hash unchanged: \"\" is not a number"}},
      {"setoption name Hash value abc", {"info string Hash unchanged: \"abc\" is not a number"}},
      {"setoption name Hash value 1e9", {"info string Hash unchanged: \"1e9\" is not a number"}},
      {"setoption name Hash value 0x10", {"info string Hash unchanged: \"0x10\" is not a number"}},
      {"setoption name Hash value 8 MB", {"info string Hash unchanged: \"8 MB\" is not a number"}},
      {"setoption name Hash value +8", {"info string set Hash to 8MB"}},
      {"setoption name Hash value +-8", {"info string Hash unchanged: \"+-8\" is not a number"}},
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
      {"setoption name MoveOverhead value 7ms", {"info string MoveOverhead unchanged: \"7ms\" is not a number"}},
      {"setoption name MoveOverhead value -0", {"info string set MoveOverhead to 0"}},
      {"setoption name SyzygyPath value <empty>", {"info string set SyzygyPath to <empty>"}},
      {"setoption name SyzygyProbeDepth value 6", {"info string set SyzygyProbeDepth to 6"}},
      {"setoption name SyzygyProbeDepth value 500", {"info string set SyzygyProbeDepth to 127"}},
      {"setoption name SyzygyProbeDepth value -2", {"info string set SyzygyProbeDepth to 0"}},
      {"setoption name Ponder value true", {}},
      {"setoption name AnalysisMode value true", {"info string set AnalysisMode to true"}},
      {"setoption name AnalysisMode value false", {"info string set AnalysisMode to false"}},
      {"setoption name AnalysisMode value maybe",
       {"info string AnalysisMode unchanged: \"maybe\" is neither true nor false"}},
      {"setoption name AnalysisMode value trueish",
       {"info string AnalysisMode unchanged: \"trueish\" is neither true nor false"}},
      {"setoption name Ponder value maybe", {}},
      {"setoption name UCI_Chess960 value true", {"info string set UCI_Chess960 to true"}},
      {"setoption name UCI_Chess960 value false", {"info string set UCI_Chess960 to false"}},
      {"setoption name NoSuchOption value 3", {}},
      // Names are not case-sensitive; values keep their case.
      {"setoption name hash value 8", {"info string set Hash to 8MB"}},
      {"setoption name MULTIPV value 2", {"info string set MultiPV to 2"}},
      {"setoption name uci_chess960 value false", {"info string set UCI_Chess960 to false"}},
      {"setoption name uci_chess960 value TRUE",
       {"info string UCI_Chess960 unchanged: \"TRUE\" is neither true nor false"}},
      {"setoption name evalfile value Net.BIN", evalFileReplyForMissingFile("Net.BIN")},
      {"setoption name SYZYGYPATH value /No/Such Dir",
       {"info string Found 0 WDL, 0 DTM and 0 DTZ tablebase files. Largest 0-men",
        "info string set SyzygyPath to /No/Such Dir"}},
      {"setoption name NoSuchOption value abc", {}},
      {"setoption value 8", {}},
      {"setoption", {}},
  };
  // The cases share one engine and run in order, so each setting stays in force for the cases
  // after it.
  ReadyEngine engine;
  for (const OptionCase& c : cases) EXPECT_EQ(engine.ask(c.command), c.reply) << c.command;
}

// A value that is no number leaves the option as it was: the lines searched show it.
TEST(Dialogue, RejectedValueKeepsTheOption) {
  ReadyEngine engine;
  // 3 differs from the default of 1 and from the 2 in "2x", so falling back to the default or
  // reading only the leading digit would both be noticed.
  engine.ask("setoption name MultiPV value 3");
  for (const char* bad :
       {"setoption name MultiPV value abc", "setoption name MultiPV value", "setoption name multipv value 2x"})
    ASSERT_EQ(engine.ask(bad).size(), 1u) << bad;
  engine.ask("position startpos");
  engine.send("go depth 4");
  const GoOutcome outcome = collectSearch(engine, 30s);
  // The highest multipv index in the info lines is the number of lines searched. The start
  // position has 20 moves, enough for all 3.
  int lines = 0;
  for (const std::string& info : outcome.infos) lines = std::max(lines, infoValue(info, "multipv"));
  EXPECT_EQ(lines, 3);
}

// Sets an environment variable for the children started while it lives.
struct ScopedEnvironment {
  std::string name, saved;
  // Tells a variable that was unset from one that was set but empty, so the destructor can restore
  // either state.
  bool existed;
  ScopedEnvironment(const std::string& variable, const std::string& extra) : name(variable) {
    // The pointer refers to the environment itself, which setenv may change. The value is
    // therefore copied into saved before anything is written.
    const char* previous = std::getenv(name.c_str());
    existed = previous != nullptr;
    saved = existed ? previous : "";
    // Sanitizer options are separated by colons. "a=1" becomes "a=1:allocator_may_return_null=1",
    // and with nothing saved the extra option stands alone without a colon.
    setenv(name.c_str(), (saved + (saved.empty() ? "" : ":") + extra).c_str(), 1);
  }
  // Later tests in the same process start their engines with the environment they would have had
  // without this one.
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
  // Started after both variables are set, because a process gets its environment when it is
  // launched.
  ReadyEngine engine;
  // The request is first limited to the maximum of 131072 MB, so that is the size named in either
  // outcome.
  const std::vector<std::string> reply = engine.ask("setoption name Hash value 99999999999999");
  ASSERT_FALSE(reply.empty());
  // Either the largest table was had, or the failure is said and a table remains.
  if (reply.back() != "info string set Hash to 131072MB") {
    // A failure takes two lines: the size that could not be had, then the size really in use, here
    // the default 16 MB.
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0].rfind("info string could not allocate 131072MB for Hash", 0), 0u) << reply[0];
    EXPECT_EQ(reply[1], "info string set Hash to 16MB");
  }
  // A search reads and writes the table, so an answer shows that the one left in place is usable.
  engine.send("go depth 5");
  EXPECT_TRUE(engine.waitForPrefix("bestmove", 30s));
}

TEST(Dialogue, FailedAllocationsKeepTheOldTableAndThreads) {
#ifdef VELMORAN_SANITIZED
  // Sanitizers reserve huge ranges of address space for their own bookkeeping.
  GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
  // 200 MB of address space: room for the engine, not for 64 threads or 1 GB of table.
  EngineProcess engine({"-c", "ulimit -v 200000 && exec \"$0\"", DefaultBinary}, "/bin/sh");
  // The handshake comes first, so that an engine unable to start under the limit fails here and
  // not in one of the cases.
  engine.send("uci");
  ASSERT_TRUE(engine.waitForPrefix("uciok", 10s));
  // The order matters: "kept 3" in the second case is the thread count set by the first. The hash
  // size was never changed, so it falls back to the default 16.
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
  // Searches with the 3 threads and 16 MB that were kept, which fails if a refused request had
  // already released them.
  engine.send("go depth 6");
  EXPECT_TRUE(engine.waitForPrefix("bestmove", 30s));
  engine.send("quit");
  EXPECT_EQ(engine.waitExit(10s), 0);
#endif
}

// Describes one run on a fresh engine, so a rejected command that comes first must leave the start
// position.
struct PositionCase {
  std::vector<std::string> commands;  // sent in order, the last followed by print
  std::string fen;                    // what print must then show
  bool rejected = false;              // the last command is refused in part or whole, with one info string
};

TEST(Dialogue, PositionThenPrintDrawsTheBoard) {
  // The en passant field is '-' after e2e4 because no black pawn stands next to e4 to take. The
  // nonsense FEN follows e2e4, which shows that the earlier board is kept and that the e7e5 of the
  // refused command is not played on it.
  const PositionCase cases[] = {
      {{"position startpos"}, StartFEN},
      {{"position startpos moves e2e4 e7e5"}, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {{"position startpos moves e2e4 e7e5 g1f3 b8c6"},
       "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"},
      // The moves are played up to the first that is not legal.
      {{"position startpos moves e2e4 e2e5 zz e7e5   g1f3"},
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
       true},
      {{"position  startpos\tmoves e2e4   e7e5 \t g1f3 "},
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
    // A new engine for each case, so no position or Chess960 setting carries over.
    ReadyEngine engine;
    std::vector<std::string> reply;
    // Only the reply of the last command is kept. An earlier setoption may print its own info line
    // without counting as a rejection.
    for (const std::string& command : c.commands) reply = engine.ask(command);
    EXPECT_EQ(reply.size(), c.rejected ? 1u : 0u) << c.commands.back();
    EXPECT_EQ(engine.ask("print"), expectedDrawing(c.fen)) << c.commands.back();
  }
}

// A move that is not legal ends the list: the moves after it would be played by the
// wrong side. The position reached is kept and searched.
TEST(Dialogue, PositionStopsAtTheFirstIllegalMove) {
  // The second g1f3 is illegal because Black is to move and g1 is empty. "e8e7x" begins with a
  // legal move, but the word counts as a whole. 0000 is not accepted as a pass, and e1g1 fails
  // because the bishop and knight stand in the way.
  const struct {
    const char* moves;
    std::vector<std::string> played;
    const char* illegal;
  } cases[] = {
      {"e2e4 e7e5 e1e3 g1f3", {"e2e4", "e7e5"}, "e1e3"},
      {"e2e4 e7e5 g1f3 g1f3 b8c6", {"e2e4", "e7e5", "g1f3"}, "g1f3"},
      {"e2e9", {}, "e2e9"},
      {"d2d4 e7e5 d4e5 e8e7x", {"d2d4", "e7e5", "d4e5"}, "e8e7x"},
      {"e2e4 0000 e7e5", {"e2e4"}, "0000"},
      {"e1g1", {}, "e1g1"},
  };
  for (const auto& c : cases) {
    ReadyEngine engine;
    const std::vector<std::string> reply = engine.ask(std::string("position startpos moves ") + c.moves);
    // Exactly one line, naming the first bad move. Those after it are not reported, though g1f3 in
    // the first case would be legal for White.
    EXPECT_EQ(reply, std::vector<std::string>{std::string("info string illegal move ") + c.illegal +
                                              ", the moves from it on are ignored"})
        << c.moves;
    bool ok;
    // The board code plays the accepted moves from the start, so the expected FEN, counters
    // included, need not be written out for each case.
    const Board board = boardAfter(StartFEN, c.played, 0, &ok);
    ASSERT_TRUE(ok);
    char fen[128];
    boardToFEN(&board, fen);
    EXPECT_EQ(engine.ask("print").at(20), fen) << c.moves;
    // The answer must be legal in the position reached, which fails if the engine searched with
    // the wrong side to move or an older board.
    engine.send("go depth 5");
    expectLegalBestmove(collectSearch(engine, 30s), fen);
  }
}

TEST(Dialogue, RejectedFenSaysSoOnceAndKeepsTheBoard) {
  ReadyEngine engine;
  // One move away from the start, so that a reset to the start position would show as well.
  engine.ask("position startpos moves d2d4");
  for (const char* bad : {"position fen 9/8/8/8/8/8/8/8 w - - 0 1", "position fen rnbqkbnr/pppppppp w",
                          "position fen 8/8/8/8/8/8/8/8 w - - 0 1", "position fen"}) {
    // The four are a rank of nine squares, a FEN cut short, a board without kings, and no FEN at
    // all.
    const std::vector<std::string> reply = engine.ask(bad);
    ASSERT_EQ(reply.size(), 1u) << bad;
    // Only the prefix is fixed. The wording of the message is free to change.
    EXPECT_EQ(reply[0].rfind("info string", 0), 0u) << reply[0];
  }
  EXPECT_EQ(engine.ask("print"), expectedDrawing("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1"));
}

TEST(Dialogue, CastlingIsWrittenKingToSquareOrKingTakesRook) {
  // Nothing stands between the kings and rooks, so both sides can castle either way and only the
  // notation decides.
  const char* const Corner = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  // With the option off the king moves to its target square and e1h1 is illegal. With it on the
  // king takes its own rook and e1g1 is illegal. The illegal spelling leaves the board as it was,
  // and with the option on the rights are written as rook files, HAha for KQkq.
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
    // Has to come before the position, because the setting takes effect only when a position is
    // set up.
    engine.ask(std::string("setoption name UCI_Chess960 value ") + c.chess960);
    engine.ask(std::string("position fen ") + Corner + " moves " + c.moves);
    EXPECT_EQ(engine.ask("print"), expectedDrawing(c.fen)) << c.chess960 << " " << c.moves;
  }
}

TEST(Dialogue, Chess960SettingWaitsForTheNextPosition) {
  ReadyEngine engine;
  engine.ask("position startpos");
  engine.ask("setoption name UCI_Chess960 value true");
  // The rights still read KQkq, so the option did not touch the board already set.
  EXPECT_EQ(engine.ask("print").at(20), StartFEN);
  engine.ask("position startpos");
  // The same position set again now shows its rights as rook files: h and a for each side.
  EXPECT_EQ(engine.ask("print").at(20), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1");
}

TEST(Dialogue, PerftCountsAndLeavesTheBoardAlone) {
  // A missing, negative or unreadable depth counts as 0, and depth 0 counts one node, the position
  // itself.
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
  // perft plays and takes back moves on the way, so the board is compared afterwards for a move
  // left on it.
  EXPECT_EQ(engine.ask("print"), expectedDrawing(KiwipeteFEN));
}

// go perft in the divide form of perft checkers: each legal move with the count
// below it, checked against the board code's own perft of the position after it.
TEST(Dialogue, GoPerftDividesTheCountByRootMove) {
  // The fourth position has rooks on files f and h and needs Chess960 rules. In the last White is
  // checkmated, so it has no move lines and a total of 0.
  const struct {
    const char* fen;
    int chess960;
  } positions[] = {{StartFEN, 0},
                   {KiwipeteFEN, 0},
                   {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 0},
                   {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 1},
                   {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 0}};
  ReadyEngine engine;
  for (const auto& p : positions) {
    // Set before every position, also back to false, since the engine is shared and the previous
    // position may have turned it on.
    engine.ask(std::string("setoption name UCI_Chess960 value ") + (p.chess960 ? "true" : "false"));
    engine.ask(std::string("position fen ") + p.fen);
    for (int depth = 1; depth <= 3; depth++) {
      std::vector<std::string> expected;
      uint64_t total = 0;
      // The lists are compared in order, so the engine must print the root moves in the order
      // legalMoveTexts gives them.
      for (const std::string& move : legalMoveTexts(p.fen, p.chess960)) {
        bool ok;
        Board child = boardAfter(p.fen, {move}, p.chess960, &ok);
        // One ply is used up by the root move. At depth 1 each child is counted with depth 0 and
        // gives 1, so the start position has 20 lines and a total of 20.
        const uint64_t count = perft(&child, depth - 1);
        expected.push_back(move + ": " + std::to_string(count));
        total += count;
      }
      // The empty line is printed even when there are no moves above it.
      expected.push_back("");
      expected.push_back("Nodes searched: " + std::to_string(total));
      EXPECT_EQ(engine.ask("go perft " + std::to_string(depth)), expected) << p.fen << " depth " << depth;
    }
  }
  // Depth 0 counts the root alone, and the board stays as it was.
  EXPECT_EQ(engine.ask("go perft 0"), (std::vector<std::string>{"", "Nodes searched: 1"}));
  // The last position set is still the checkmate, which also shows that depth 0 gives 1 where
  // greater depths give 0.
  EXPECT_EQ(engine.ask("print").at(20), positions[4].fen);
}

TEST(Dialogue, QuitAndEndOfInputEndTheProcess) {
  {
    ReadyEngine engine;
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(10s), 0);
  }
  {
    ReadyEngine engine;
    // Closing the pipe is the end of input for the engine and must end it with status 0, just as
    // quit does.
    engine.closeInput();
    EXPECT_EQ(engine.waitExit(10s), 0);
  }
  {
    // A search in progress does not hold the process, and answers at most once.
    EngineProcess engine;
    engine.send("go infinite");
    engine.send("quit");
    EXPECT_EQ(engine.waitExit(10s), 0);
    // Read after the process has ended, so this gathers what was still waiting in the pipe.
    const std::vector<std::string> lines = engine.drain(100ms);
    // Quitting may drop the answer of the search, so none is accepted as well as one. Two would
    // mean the search was finished twice.
    EXPECT_LE(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }), 1);
  }
  {
    // The last line need not end with a newline.
    EngineProcess engine;
    // sendRaw adds no newline, so the end of input has to complete the line.
    engine.sendRaw("isready");
    engine.closeInput();
    EXPECT_EQ(engine.readLine(10s), "readyok");
    EXPECT_EQ(engine.waitExit(10s), 0);
  }
}

// A script that pipes its commands gets every answer: at the end of input a search
// with a limit of its own runs to that limit, an infinite or pondering one is
// stopped, and commands that waited for it run after it.
TEST(Dialogue, EndOfInputLetsEverySearchAnswer) {
  // Kc5-b6 leaves Black only Ka8-b8, and Rh1-h8 is mate.
  const char* const MateInTwo = "k7/8/8/2K5/8/8/8/7R w - - 0 1";
  const char* const AfterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  // Some cases send a position while a search is running. Its answer must still fit the old
  // position and the next answer the new one, so fens lists them in the order of the searches. In
  // the last case AfterE4 comes twice because ucinewgame does not reset the board.
  const struct {
    std::string input;
    std::vector<std::string> fens;  // one per expected bestmove, in order
    // 0 leaves the depth unchecked, for searches ended by time, nodes, mate or the end of input.
    int lastDepth = 0;              // of the last search's info lines, when it has a depth limit
  } cases[] = {
      {"position startpos\ngo depth 12\n", {StartFEN}, 12},
      {"position startpos\ngo depth 9", {StartFEN}, 9},  // no newline at the end
      {"position startpos\ngo nodes 30000\n", {StartFEN}},
      {"position startpos\ngo movetime 300\n", {StartFEN}},
      {"position startpos\ngo wtime 2000 btime 2000\n", {StartFEN}},
      {std::string("position fen ") + MateInTwo + "\ngo mate 2\n", {MateInTwo}},
      {"position startpos\ngo infinite\n", {StartFEN}},
      {"position startpos\ngo ponder wtime 60000 btime 60000\n", {StartFEN}},
      {"position startpos\ngo ponder wtime 2000 btime 2000\nponderhit\n", {StartFEN}},
      {"position startpos\ngo depth 6\ngo depth 7\n", {StartFEN, StartFEN}, 7},
      {"position startpos\ngo infinite\nposition startpos moves e2e4\ngo depth 5\n", {StartFEN, AfterE4}, 5},
      {"go infinite\nposition startpos moves e2e4\ngo infinite\nucinewgame\ngo depth 3\n",
       {StartFEN, AfterE4, AfterE4},
       3},
  };
  for (const auto& c : cases) {
    // No arguments starts the dialogue, and the input ends right after the last command, while a
    // search may still be running.
    const BatchResult run = runEngineBatch({}, c.input, 120s);
    EXPECT_EQ(run.exitStatus, 0) << c.input;
    // The last element collects the lines of the current search. A bestmove completes it and opens
    // a new one, so two answers leave three elements, the third holding whatever was printed
    // afterwards.
    std::vector<GoOutcome> searches(1);
    for (const std::string& line : run.lines) {
      if (line.rfind("bestmove", 0) == 0) {
        searches.back().bestmove = splitWords(line);
        searches.emplace_back();
      } else searches.back().infos.push_back(line);
    }
    // One more than the expected answers, for that open element. It is fatal because the indexes
    // below rely on it.
    ASSERT_EQ(searches.size(), c.fens.size() + 1) << c.input;
    // The side to move tells the positions apart: a white move is never legal in AfterE4.
    for (size_t i = 0; i < c.fens.size(); i++) expectLegalBestmove(searches[i], c.fens[i]);
    if (c.lastDepth) {
      int depth = 0;
      // The index is that of the last search with an answer, not of the open element behind it.
      for (const std::string& info : searches[c.fens.size() - 1].infos)
        depth = std::max(depth, infoValue(info, "depth"));
      // Less than the limit would mean that the end of input cut the search short.
      EXPECT_EQ(depth, c.lastDepth) << c.input;
    }
  }
}

TEST(Dialogue, MalformedLinesNeitherCrashNorSpillIntoTheNext) {
  ReadyEngine engine;
  // Carriage returns end the line.
  engine.sendRaw("position startpos moves e2e4\r\nisready\r\n");
  EXPECT_EQ(engine.readLine(10s), "readyok");
  // Text after a NUL byte is dropped, and the next line is read as it is.
  engine.sendRaw(std::string("isre\0ady\nisready\n", 17));
  // The 17 given as length is 9 bytes up to the first newline and 8 for "isready\n". Without it
  // the string would end at the NUL. What is left of the first line, "isre", is no command, so a
  // single readyok is due.
  EXPECT_EQ(engine.readLine(10s), "readyok");
  // Waits a moment for a second readyok, which would come if the first line had been taken for
  // isready.
  EXPECT_EQ(engine.drain(300ms), std::vector<std::string>{});
  // A line longer than the buffer is dropped whole: its tail is not a new command.
  engine.sendRaw("position startpos moves" + std::string(9000, ' ') + "d2d4\nprint\n");
  // Lines of the drawing begin with blanks, so the first one to start with rnbqkbnr is the FEN.
  // Everything before it, the message about the long line included, is collected too.
  const std::vector<std::string> reply = engine.readUntil("rnbqkbnr");
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0].rfind("info string", 0), 0u);
  // The board still has the e2e4 of the first line. Had any part of the long line been carried out
  // as a position command, it would be the start position or have a pawn on d4.
  EXPECT_EQ(reply.back(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  // Reads the rest of what print writes after its FEN, so that none of it is left for the sync
  // below.
  EXPECT_EQ(engine.readLine(10s), "");
  for (const std::string& line : printedNetworkLines("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"))
    EXPECT_EQ(engine.readLine(10s), line);
  // Binary garbage and lone blanks.
  const char garbage[] = "\x01\x02\xff\xfe go\x7f\n \n\t\n";
  // The size less one leaves out the terminating NUL of the literal. The "go" stands after a word
  // of binary bytes, so it is not the command and must not start a search.
  engine.sendRaw(std::string(garbage, sizeof garbage - 1));
  // Nothing may come before the readyok, neither an error message nor the lines of a search.
  EXPECT_EQ(engine.sync(), std::vector<std::string>{});
  EXPECT_FALSE(engine.waitExit(0ms));
}

TEST(Dialogue, UcinewgameKeepsTheDialogueGoing) {
  ReadyEngine engine;
  engine.ask("position startpos moves e2e4");
  // ucinewgame has no reply of its own.
  EXPECT_EQ(engine.ask("ucinewgame"), std::vector<std::string>{});
  engine.send("go depth 4");
  EXPECT_TRUE(engine.waitForPrefix("bestmove", 30s));
  // The search has already answered, so stop has nothing to end and must not bring a second
  // bestmove.
  EXPECT_EQ(engine.ask("stop"), std::vector<std::string>{});
}

}  // namespace
