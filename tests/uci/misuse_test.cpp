// Input that GUIs and users do send although the protocol does not expect it: options
// changed while the engine ponders or analyses, a whole game resent after ucinewgame
// on every move, and a depth or node limit together with a clock.

#include "uci_support.h"

namespace {

const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Every pawn is blocked and no king can pass them: the game can only shuffle.
const char* const FortressFEN = "4k3/8/8/1p1p1p1p/1P1P1P1P/8/8/4K3 w - - 0 1";

// One setoption line for each option the engine advertises, with a value other
// than its default where the option has one.
std::vector<std::string> setEveryOption(ReadyEngine& engine) {
  engine.send("uci");
  std::vector<std::string> lines;
  for (const std::string& line : engine.readUntil("uciok")) {
    const std::vector<std::string> w = splitWords(line);
    if (w.size() < 7 || w[0] != "option" || w[1] != "name" || w[3] != "type" || w[5] != "default") continue;
    std::string value = w[6];
    if (w[4] == "check") value = value == "true" ? "false" : "true";
    if (w[4] == "spin") value = std::to_string(std::stoi(w[8]) + (w[8] == w[6]));  // the minimum, or one above
    lines.push_back("setoption name " + w[2] + " value " + value);
  }
  EXPECT_GE(lines.size(), 10u);
  return lines;
}

std::vector<std::string> withoutInfoLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (line.rfind("info string", 0) == 0 || line.rfind("info", 0) != 0) kept.push_back(line);
  return kept;
}

// A setoption during a search that only stop or ponderhit can end would wait for
// that search and never read the stop. Each waits instead until the search has
// ended and then does what it does without a search: the same replies, in order.
TEST(Misuse, EveryOptionSetDuringAnOpenEndedSearchWaitsForItsEnd) {
  const struct {
    const char* go;
    const char* end;
  } cases[] = {
      {"go ponder wtime 3000 btime 3000", "ponderhit"},
      {"go ponder wtime 3000 btime 3000", "stop"},
      {"go infinite", "stop"},
  };
  std::vector<std::string> expected;
  {
    ReadyEngine idle;
    for (const std::string& line : setEveryOption(idle)) {
      const std::vector<std::string> reply = idle.ask(line);
      expected.insert(expected.end(), reply.begin(), reply.end());
    }
  }
  ASSERT_FALSE(expected.empty());

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.go) + " then " + c.end);
    ReadyEngine engine;
    const std::vector<std::string> options = setEveryOption(engine);
    engine.ask("position startpos");
    engine.send(c.go);
    for (const std::string& line : options) engine.send(line);
    // The dialogue goes on: isready is answered while the search still runs, and
    // nothing else has been said yet.
    engine.send("isready");
    std::vector<std::string> before = withoutInfoLines(engine.readUntil("readyok", 10s));
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, std::vector<std::string>{"readyok"});
    engine.send(c.end);
    const GoOutcome outcome = collectSearch(engine, 30s);
    expectLegalBestmove(outcome, StartFEN);
    std::vector<std::string> replies = withoutInfoLines(engine.sync());
    EXPECT_EQ(replies, expected);
    // The options took effect: a search runs with them.
    engine.send("go depth 3");
    expectLegalBestmove(collectSearch(engine, 30s), StartFEN, 1);
  }
}

// position, go and ucinewgame sent during go infinite wait for the stop in the same
// way, and are then handled in the order they came.
TEST(Misuse, CommandsDuringGoInfiniteRunInOrderAfterStop) {
  ReadyEngine engine;
  engine.ask("position startpos");
  engine.send("go infinite");
  engine.send("ucinewgame");
  engine.send("position startpos moves e2e4");
  engine.send("go depth 2");
  EXPECT_EQ(withoutInfoLines(engine.sync()), std::vector<std::string>{});
  engine.send("stop");
  expectLegalBestmove(collectSearch(engine, 10s), StartFEN);
  // The second search is on the position sent during the first.
  expectLegalBestmove(collectSearch(engine, 30s), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  engine.send("print");
  EXPECT_TRUE(engine.waitForPrefix("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 10s));
}

// Some GUIs start a new game before every move and send the whole game again. Each
// answer must be a legal move of the game so far, hundreds of moves deep.
TEST(Misuse, GameResentAfterUcinewgameOnEveryMove) {
  constexpr int Plies = 300;
  for (const char* fen : {StartFEN, FortressFEN}) {
    SCOPED_TRACE(fen);
    ReadyEngine engine;
    std::vector<std::string> moves;
    std::string position = std::string("position fen ") + fen + " moves";
    while (moves.size() < size_t(Plies)) {
      engine.send("ucinewgame");
      engine.sync();
      engine.send(position);
      engine.send("go nodes 300");
      const GoOutcome outcome = collectSearch(engine, 30s);
      ASSERT_GE(outcome.bestmove.size(), 2u) << "ply " << moves.size();
      bool ok;
      Board board = boardAfter(fen, moves, 0, &ok);
      ASSERT_TRUE(ok);
      Move legal[MAX_MOVES];
      if (genAllLegalMoves(&board, legal) == 0) {
        EXPECT_EQ(outcome.bestmove[1], "0000");
        break;
      }
      moves.push_back(outcome.bestmove[1]);
      ASSERT_TRUE(movesAreLegal(fen, moves)) << "ply " << moves.size() << ": " << outcome.bestmove[1];
      position += " " + moves.back();
    }
    if (std::string(fen) == FortressFEN) {
      EXPECT_EQ(moves.size(), size_t(Plies));
    }
    // The whole game once more: the engine's board must be the game's.
    engine.send(position);
    bool ok;
    Board board = boardAfter(fen, moves, 0, &ok);
    char text[128];
    boardToFEN(&board, text);
    engine.send("print");
    EXPECT_TRUE(engine.waitForPrefix(text, 10s)) << text;
  }
}

// A GUI may send a depth or node limit with the clock. The clock still binds: the
// search answers within it, and a limit reached first ends it as before.
TEST(Misuse, DepthOrNodesWithAClockKeepToBoth) {
  const char* const Middlegame = "r1bq1rk1/pp3ppp/2n1pn2/2bp4/2P5/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8";
  ReadyEngine engine;
  for (const char* go : {"go depth 60 wtime 1500 btime 1500", "go nodes 2000000000 wtime 1500 btime 1500 winc 10"}) {
    engine.ask(std::string("position fen ") + Middlegame);
    const auto begin = Clock::now();
    engine.send(go);
    const GoOutcome outcome = collectSearch(engine, 30s);
    const auto spent = std::chrono::duration_cast<Milliseconds>(Clock::now() - begin);
    expectLegalBestmove(outcome, Middlegame);
    EXPECT_LT(spent.count(), 1500) << go;
  }
  engine.ask(std::string("position fen ") + Middlegame);
  engine.send("go depth 4 wtime 600000 btime 600000");
  int depth = 0;
  const GoOutcome outcome = collectSearch(engine, 30s);
  for (const std::string& info : outcome.infos)
    if (info.find(" pv ") != std::string::npos) depth = infoValue(info, "depth");
  EXPECT_EQ(depth, 4);
}

}  // namespace
