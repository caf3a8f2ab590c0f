// The go command as a GUI uses it: every limit, stop, pondering, isready during a
// search, MultiPV, searchmoves, several threads, roots without moves, and a fast game.

#include "uci_support.h"

namespace {

const char* const StartFEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const KiwipeteFEN = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
const char* const EndgameFEN = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";
const char* const BlackToMoveFEN = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 3 3";

// Sets the position, runs the go line and checks everything the search printed.
GoOutcome searchChecked(ReadyEngine& engine, const std::string& fen, const std::string& go, int chess960 = 0) {
  engine.ask("position fen " + fen);
  engine.send(go);
  GoOutcome outcome = collectSearch(engine);
  for (const std::string& info : outcome.infos) expectWellFormedInfo(info, fen, chess960);
  expectLegalBestmove(outcome, fen, chess960);
  return outcome;
}

int lastDepth(const GoOutcome& outcome) {
  int depth = 0;
  for (const std::string& info : outcome.infos)
    if (info.find(" pv ") != std::string::npos) depth = infoValue(info, "depth");
  return depth;
}

TEST(Go, DepthLimitReachesExactlyThatDepth) {
  ReadyEngine engine;
  for (const char* fen : {StartFEN, KiwipeteFEN, EndgameFEN, BlackToMoveFEN})
    for (int depth : {1, 4, 9}) {
      const GoOutcome outcome = searchChecked(engine, fen, "go depth " + std::to_string(depth));
      EXPECT_EQ(lastDepth(outcome), depth) << fen;
    }
}

TEST(Go, ClockAndKeywordVariantsAllAnswer) {
  ReadyEngine engine;
  for (const char* go : {"go", "go wtime 3000 btime 3000 winc 50 binc 50", "go btime 2000 wtime 10 movestogo 5",
                         "go depth", "go movetime", "go nodes", "go wtime", "goxyz depth 2", "go depth 3 depth 2",
                         "go depth 2 unknown tokens 17", "go depth 3 searchmoves", "go depth 3 searchmoves zz9"})
    for (const char* fen : {StartFEN, BlackToMoveFEN}) searchChecked(engine, fen, go);
}

TEST(Go, RepeatedKeywordKeepsTheLastValue) {
  ReadyEngine engine;
  EXPECT_EQ(lastDepth(searchChecked(engine, KiwipeteFEN, "go depth 7 depth 3")), 3);
}

TEST(Go, MovetimeSpendsAboutTheTimeGiven) {
  ReadyEngine engine;
  engine.ask("position fen " + std::string(KiwipeteFEN));
  const auto begin = Clock::now();
  engine.send("go movetime 600");
  const GoOutcome outcome = collectSearch(engine, 20s);
  const auto spent = std::chrono::duration_cast<Milliseconds>(Clock::now() - begin);
  expectLegalBestmove(outcome, KiwipeteFEN);
  EXPECT_GE(spent.count(), 550);
  EXPECT_LT(spent.count(), 10000);
}

TEST(Go, NodeLimitEndsTheSearch) {
  ReadyEngine engine;
  const GoOutcome outcome = searchChecked(engine, KiwipeteFEN, "go nodes 20000");
  ASSERT_FALSE(outcome.infos.empty());
  EXPECT_LE(infoValue(outcome.infos.back(), "nodes"), 20000);
}

TEST(Go, InfiniteRunsUntilStop) {
  // A mate in one runs out of depths at once and must still wait for stop.
  const char* const MateInOne = "7k/8/6K1/8/8/8/8/R7 w - - 0 1";
  ReadyEngine engine;
  for (const char* fen : {StartFEN, MateInOne}) {
    engine.ask("position fen " + std::string(fen));
    engine.send("go infinite");
    for (const std::string& line : engine.drain(700ms)) EXPECT_EQ(line.rfind("info", 0), 0u) << line;
    engine.send("stop");
    const GoOutcome outcome = collectSearch(engine, 10s);
    expectLegalBestmove(outcome, fen);
    if (fen == MateInOne) {
      EXPECT_EQ(outcome.bestmove.at(1), "a1a8");
    }
  }
}

TEST(Go, StopRightAfterGoStillGivesALegalMove) {
  ReadyEngine engine;
  for (const char* fen : {StartFEN, KiwipeteFEN, EndgameFEN}) {
    engine.ask("position fen " + std::string(fen));
    engine.sendRaw("go infinite\nstop\n");
    expectLegalBestmove(collectSearch(engine, 10s), fen);
  }
}

TEST(Go, PonderWithholdsBestmoveUntilPonderhitOrStop) {
  ReadyEngine engine;
  for (const char* release : {"ponderhit", "stop"}) {
    engine.ask("position fen " + std::string(KiwipeteFEN));
    // The depth limit ends the search at once; bestmove must still wait.
    engine.send("go ponder depth 2 wtime 100000 btime 100000");
    for (const std::string& line : engine.drain(500ms)) EXPECT_EQ(line.rfind("info", 0), 0u) << line;
    engine.send(release);
    expectLegalBestmove(collectSearch(engine, 10s), KiwipeteFEN);
  }
}

TEST(Go, PonderhitSentAtOnceIsNotLost) {
  ReadyEngine engine;
  engine.ask("position startpos");
  for (int i = 0; i < 20; i++) {
    engine.sendRaw("go ponder depth 1\nponderhit\n");
    expectLegalBestmove(collectSearch(engine, 10s), StartFEN);
  }
}

TEST(Go, PonderhitHandsTheClockBackToTimeManagement) {
  ReadyEngine engine;
  engine.ask("position startpos");
  engine.send("go ponder wtime 2000 btime 2000");
  engine.drain(300ms);
  engine.send("ponderhit");
  expectLegalBestmove(collectSearch(engine, 10s), StartFEN);
}

TEST(Go, IsreadyDuringASearchAnswersAfterBestmove) {
  ReadyEngine engine;
  engine.ask("position startpos");
  engine.sendRaw("go movetime 400\nisready\n");
  std::vector<std::string> lines = engine.readUntil("readyok", 20s);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "readyok");
  EXPECT_EQ(lines[lines.size() - 2].rfind("bestmove ", 0), 0u) << lines[lines.size() - 2];
  // Commands waiting behind the search see it finished, too.
  engine.sendRaw("go depth 3\nposition startpos moves e2e4\nprint\n");
  lines = engine.readUntil("rnbqkbnr/pppppppp/8/8/4P3", 20s);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }),
            1);
}

TEST(Go, IsreadyDuringAnOpenEndedSearchAnswersAtOnce) {
  // Waiting for these searches to end would never read the stop that ends them.
  ReadyEngine engine;
  for (const char* go : {"go infinite", "go ponder wtime 100000 btime 100000"}) {
    engine.ask("position startpos");
    engine.sendRaw(std::string(go) + "\nisready\n");
    const std::vector<std::string> lines = engine.readUntil("readyok", 5s);
    ASSERT_FALSE(lines.empty()) << go;
    EXPECT_EQ(lines.back(), "readyok") << go;
    for (const std::string& line : lines) EXPECT_NE(line.rfind("bestmove", 0), 0u) << go;
    engine.send("stop");
    expectLegalBestmove(collectSearch(engine, 10s), StartFEN);
  }
}

// The first pv move of each multipv index at the deepest depth reported.
std::vector<std::string> linesOfLastDepth(const GoOutcome& outcome) {
  const int depth = lastDepth(outcome);
  std::vector<std::string> firsts(8);
  for (const std::string& info : outcome.infos) {
    const std::vector<std::string> w = splitWords(info);
    const auto pv = std::find(w.begin(), w.end(), "pv");
    if (infoValue(info, "depth") != depth || pv == w.end() || pv + 1 == w.end()) continue;
    if (info.find("bound") != std::string::npos) continue;
    const int index = infoValue(info, "multipv");
    if (index >= 1 && index < 8) firsts[index - 1] = *(pv + 1);
  }
  while (!firsts.empty() && firsts.back().empty()) firsts.pop_back();
  return firsts;
}

TEST(Go, MultiPVReportsDistinctLines) {
  ReadyEngine engine;
  engine.ask("setoption name MultiPV value 3");
  std::vector<std::string> firsts = linesOfLastDepth(searchChecked(engine, KiwipeteFEN, "go depth 6"));
  ASSERT_EQ(firsts.size(), 3u);
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(std::unique(firsts.begin(), firsts.end()), firsts.end());

  // Fewer legal moves than lines: only as many lines as moves.
  const char* const OneMove = "7k/8/8/8/8/8/6q1/7K w - - 0 1";
  ASSERT_EQ(legalMoveTexts(OneMove), std::vector<std::string>{"h1g2"});
  EXPECT_EQ(linesOfLastDepth(searchChecked(engine, OneMove, "go depth 4")).size(), 1u);
}

TEST(Go, SearchmovesRestrictsTheRootMoves) {
  ReadyEngine engine;
  engine.ask("setoption name MultiPV value 3");
  const GoOutcome outcome = searchChecked(engine, StartFEN, "go depth 6 searchmoves a2a3 h2h4 nonsense");
  EXPECT_TRUE(outcome.bestmove[1] == "a2a3" || outcome.bestmove[1] == "h2h4") << outcome.bestmove[1];
  const std::vector<std::string> firsts = linesOfLastDepth(outcome);
  EXPECT_EQ(firsts.size(), 2u);
  for (const std::string& move : firsts) EXPECT_TRUE(move == "a2a3" || move == "h2h4") << move;

  engine.ask("setoption name MultiPV value 1");
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(searchChecked(engine, KiwipeteFEN, "go depth 5 searchmoves a2a3").bestmove[1], "a2a3");
}

TEST(Go, BestmoveCastlesInTheNotationOfTheVariant) {
  const char* const Corner = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  ReadyEngine engine;
  EXPECT_EQ(searchChecked(engine, Corner, "go depth 4 searchmoves e1g1").bestmove[1], "e1g1");
  engine.ask("setoption name UCI_Chess960 value true");
  EXPECT_EQ(searchChecked(engine, Corner, "go depth 4 searchmoves e1h1", 1).bestmove[1], "e1h1");
  const char* const Shuffled = "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1";
  searchChecked(engine, Shuffled, "go depth 6", 1);
}

TEST(Go, SeveralThreadsSearchTogether) {
  ReadyEngine engine;
  EXPECT_EQ(engine.ask("setoption name Threads value 4"), std::vector<std::string>{"info string set Threads to 4"});
  for (const char* fen : {StartFEN, KiwipeteFEN, EndgameFEN}) {
    EXPECT_EQ(lastDepth(searchChecked(engine, fen, "go depth 9")), 9);
    searchChecked(engine, fen, "go movetime 300");
    searchChecked(engine, fen, "go nodes 50000");
  }
  engine.ask("setoption name Threads value 1");
  searchChecked(engine, KiwipeteFEN, "go depth 5");
}

TEST(Go, RootWithoutLegalMovesAnswersTheNullMove) {
  const char* const Mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
  const char* const Stalemated = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
  ReadyEngine engine;
  for (const char* fen : {Mated, Stalemated}) {
    ASSERT_TRUE(legalMoveTexts(fen).empty());
    for (const char* go : {"go depth 5", "go wtime 1000 btime 1000", "go movetime 100", "go nodes 100"}) {
      engine.ask("position fen " + std::string(fen));
      engine.send(go);
      EXPECT_EQ(collectSearch(engine, 10s).bestmove, (std::vector<std::string>{"bestmove", "0000"})) << fen;
    }
    engine.ask("position fen " + std::string(fen));
    engine.send("go infinite");
    engine.send("stop");
    EXPECT_EQ(collectSearch(engine, 10s).bestmove, (std::vector<std::string>{"bestmove", "0000"}));
  }
}

TEST(Go, BestmoveWithoutPonderEndsWithABlank) {
  // One legal move and a search of one ply: there is no reply to expect.
  ReadyEngine engine;
  engine.ask("position fen 7k/8/8/8/8/8/6q1/7K w - - 0 1");
  engine.send("go depth 1");
  const std::optional<std::string> line = engine.waitForPrefix("bestmove", 10s);
  ASSERT_TRUE(line);
  if (line->find("ponder") == std::string::npos) EXPECT_EQ(*line, "bestmove h1g2 ");
  else EXPECT_EQ(line->rfind("bestmove h1g2 ponder ", 0), 0u);
}

// A quick game of the engine against itself on a real clock: no move may take
// longer than the time left, and every move must be legal in the game.
TEST(Go, FastGameKeepsWithinTheClock) {
  ReadyEngine white, black;
  ReadyEngine* sides[2] = {&white, &black};
  double clock[2] = {1000, 1000};
  const double increment = 10;
  std::vector<std::string> moves;
  for (int ply = 0; ply < 40; ply++) {
    ReadyEngine& engine = *sides[ply % 2];
    std::string position = "position startpos";
    if (!moves.empty()) position += " moves";
    for (const std::string& move : moves) position += " " + move;
    engine.send(position);
    char go[128];
    std::snprintf(go, sizeof go, "go wtime %d btime %d winc %d binc %d", int(clock[0]), int(clock[1]), int(increment),
                  int(increment));
    const auto begin = Clock::now();
    engine.send(go);
    const GoOutcome outcome = collectSearch(engine, 10s);
    const double spent = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    ASSERT_GE(outcome.bestmove.size(), 2u);
    if (outcome.bestmove[1] == "0000") break;
    clock[ply % 2] -= spent;
    ASSERT_GT(clock[ply % 2], 0) << "flagged at ply " << ply;
    clock[ply % 2] += increment;
    moves.push_back(outcome.bestmove[1]);
    ASSERT_TRUE(movesAreLegal(StartFEN, moves)) << outcome.bestmove[1];
  }
}

}  // namespace
