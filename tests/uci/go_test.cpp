// The go command as a GUI uses it: every limit, stop, pondering, isready during a
// search, MultiPV, searchmoves, several threads, roots without moves, and a fast game.

#include <map>
#include <random>
#include <thread>

#include "uci_support.h"

namespace {

// Drives real engine processes through the UCI go command and judges what they print. Most tests
// set a position, send one go line, let collectSearch gather the info lines and the bestmove, and
// check those against the FEN the position stands for. Where timing matters, a test sends stop,
// ponderhit, isready or quit during the search and checks which lines arrive before and after it.
// Searches in a test often share one process, so options and whatever earlier searches left behind
// carry over from case to case. The last tests run longer dialogues: a full session, random
// interruptions and a game on a clock.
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

// Each info line with a pv overwrites the result, so this is the depth of the last such line, not
// the greatest one, and 0 if none came. The blanks around "pv" keep "multipv" from matching.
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
      // Equality catches both a search that stops early and one that runs past its limit.
      EXPECT_EQ(lastDepth(outcome), depth) << fen;
    }
}

TEST(Go, ClockAndKeywordVariantsAllAnswer) {
  ReadyEngine engine;
  // No stop is sent here, so a bare go or a keyword without its value must still end by itself.
  // With both sides to move, "btime 2000 wtime 10" gives White 10 ms and Black 2000, and
  // "searchmoves zz9" names no move at all yet must still yield a legal one.
  for (const char* go : {"go", "go wtime 3000 btime 3000 winc 50 binc 50", "go btime 2000 wtime 10 movestogo 5",
                         "go depth", "go movetime", "go nodes", "go wtime", "go depth 3 depth 2",
                         "go depth 2 unknown tokens 17", "go depth 3 searchmoves", "go depth 3 searchmoves zz9"})
    for (const char* fen : {StartFEN, BlackToMoveFEN}) searchChecked(engine, fen, go);
}

TEST(Go, RepeatedKeywordKeepsTheLastValue) {
  ReadyEngine engine;
  // Keeping the first value, or the larger, would report depth 7 here.
  EXPECT_EQ(lastDepth(searchChecked(engine, KiwipeteFEN, "go depth 7 depth 3")), 3);
}

TEST(Go, MovetimeSpendsAboutTheTimeGiven) {
  ReadyEngine engine;
  // The position goes out before the clock starts, so setting it up does not count as search time.
  engine.ask("position fen " + std::string(KiwipeteFEN));
  const auto begin = Clock::now();
  engine.send("go movetime 600");
  const GoOutcome outcome = collectSearch(engine, 20s);
  const auto spent = std::chrono::duration_cast<Milliseconds>(Clock::now() - begin);
  expectLegalBestmove(outcome, KiwipeteFEN);
  // The measured span includes the trip to the process and back. An answer may come up to 50 ms
  // early, while the upper bound is loose enough for a heavily loaded machine.
  EXPECT_GE(spent.count(), 550);
  EXPECT_LT(spent.count(), 10000);
}

TEST(Go, NodeLimitEndsTheSearch) {
  ReadyEngine engine;
  const GoOutcome outcome = searchChecked(engine, KiwipeteFEN, "go nodes 20000");
  // Calling back() on an empty vector is undefined, so this has to stop the test first.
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
    // A bestmove within these 700 ms would fail, since nothing but info lines may come before
    // stop.
    for (const std::string& line : engine.drain(700ms)) EXPECT_EQ(line.rfind("info", 0), 0u) << line;
    engine.send("stop");
    // The lines drained above are gone, so this outcome holds what came after them.
    const GoOutcome outcome = collectSearch(engine, 10s);
    expectLegalBestmove(outcome, fen);
    // This compares pointers, not text. It works because the loop runs over the very pointers
    // StartFEN and MateInOne.
    if (fen == MateInOne) {
      EXPECT_EQ(outcome.bestmove.at(1), "a1a8");
    }
  }
}

TEST(Go, StopRightAfterGoStillGivesALegalMove) {
  ReadyEngine engine;
  for (const char* fen : {StartFEN, KiwipeteFEN, EndgameFEN}) {
    engine.ask("position fen " + std::string(fen));
    // One write carries both commands, so stop may be read before the search has finished, or even
    // begun, its first depth. A move must be ready even then.
    engine.sendRaw("go infinite\nstop\n");
    expectLegalBestmove(collectSearch(engine, 10s), fen);
  }
}

TEST(Go, PonderWithholdsBestmoveUntilPonderhitOrStop) {
  ReadyEngine engine;
  // Both releases run against the same finished search, so either one alone must free the withheld
  // move.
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
  // The ponderhit may land before, during or after the one-ply search, and repeating it gives the
  // race several chances to show. No stop follows, so a lost ponderhit would leave collectSearch
  // without a bestmove.
  for (int i = 0; i < 20; i++) {
    engine.sendRaw("go ponder depth 1\nponderhit\n");
    expectLegalBestmove(collectSearch(engine, 10s), StartFEN);
  }
}

TEST(Go, PonderhitHandsTheClockBackToTimeManagement) {
  ReadyEngine engine;
  engine.ask("position startpos");
  // With no depth limit and no stop, only the clock can end this search once ponderhit has come.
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
  // Guards the index size() - 2 used below.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "readyok");
  // The line just before readyok must be the bestmove, which shows that the reply waited for the
  // search.
  EXPECT_EQ(lines[lines.size() - 2].rfind("bestmove ", 0), 0u) << lines[lines.size() - 2];
  // Commands waiting behind the search see it finished, too.
  engine.sendRaw("go depth 3\nposition startpos moves e2e4\nprint\n");
  // The awaited text begins the FEN after e2e4, so it can only come from the print that follows
  // the new position.
  lines = engine.readUntil("rnbqkbnr/pppppppp/8/8/4P3", 20s);
  // One bestmove ahead of the printed board means that position and print were held back until the
  // search had answered.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }),
            1);
}

TEST(Go, IsreadyDuringAnOpenEndedSearchAnswersAtOnce) {
  // Waiting for these searches to end would never read the stop that ends them.
  ReadyEngine engine;
  for (const char* go : {"go infinite", "go ponder wtime 100000 btime 100000"}) {
    engine.ask("position startpos");
    engine.sendRaw(std::string(go) + "\nisready\n");
    // The search has no end of its own, so a readyok held back until bestmove would never arrive
    // and the read would run out its 5 seconds.
    const std::vector<std::string> lines = engine.readUntil("readyok", 5s);
    ASSERT_FALSE(lines.empty()) << go;
    EXPECT_EQ(lines.back(), "readyok") << go;
    // An isready must not end the search either: the bestmove is due after the stop below.
    for (const std::string& line : lines) EXPECT_NE(line.rfind("bestmove", 0), 0u) << go;
    engine.send("stop");
    expectLegalBestmove(collectSearch(engine, 10s), StartFEN);
  }
}

// The first pv move of each multipv index at the deepest depth reported.
std::vector<std::string> linesOfLastDepth(const GoOutcome& outcome) {
  const int depth = lastDepth(outcome);
  // Slot i holds multipv index i + 1, and indexes above 7 are dropped. With MultiPV 3 the first
  // three slots fill and the five empty ones at the end are popped, giving size 3. A gap in the
  // middle would stay as an empty string and still count.
  std::vector<std::string> firsts(8);
  for (const std::string& info : outcome.infos) {
    const std::vector<std::string> w = splitWords(info);
    const auto pv = std::find(w.begin(), w.end(), "pv");
    if (infoValue(info, "depth") != depth || pv == w.end() || pv + 1 == w.end()) continue;
    // Lines marked lowerbound or upperbound carry an unsettled score, so their move is not taken
    // as the result for that index.
    if (info.find("bound") != std::string::npos) continue;
    const int index = infoValue(info, "multipv");
    // A later line for the same index replaces the earlier one.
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
  // std::unique drops only neighbouring duplicates, so equal moves must be brought together first.
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(std::unique(firsts.begin(), firsts.end()), firsts.end());

  // Fewer legal moves than lines: only as many lines as moves.
  const char* const OneMove = "7k/8/8/8/8/8/6q1/7K w - - 0 1";
  // Checks the premise: the king's one move is to capture the queen.
  ASSERT_EQ(legalMoveTexts(OneMove), std::vector<std::string>{"h1g2"});
  EXPECT_EQ(linesOfLastDepth(searchChecked(engine, OneMove, "go depth 4")).size(), 1u);
}

// A search value from the score of an info line, mates beyond every centipawn value.
int scoreValue(const std::string& line) {
  const std::vector<std::string> w = splitWords(line);
  const auto score = std::find(w.begin(), w.end(), "score");
  if (score + 2 >= w.end()) return 0;
  const int n = std::stoi(*(score + 2));
  if (*(score + 1) == "cp") return n;
  // Ranks a quicker mate higher and a later defeat higher: mate 1 gives MATE_SCORE - 2 and mate 3
  // gives MATE_SCORE - 6, while mate -1 gives -MATE_SCORE + 2 and mate -3 gives -MATE_SCORE + 6.
  return n > 0 ? MATE_SCORE - 2 * n : -MATE_SCORE - 2 * n;
}

// After each completed depth the lines come in order of score, numbered 1, 2, ...,
// and bestmove plays the first line of the last depth.
TEST(Go, MultiPVLinesComeInScoreOrderAndBestmoveIsTheFirst) {
  // The start position has 20 legal moves, so MultiPV 20 asks for every one of them. The movetime
  // case can run out in the middle of a depth, and printing just part of that depth's lines would
  // fail the count in checkDepth.
  const struct {
    const char* fen;
    int multiPV;
    const char* go;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 3, "go depth 12"},
      {StartFEN, 20, "go depth 1"},
      {StartFEN, 20, "go depth 6"},
      {KiwipeteFEN, 4, "go depth 8"},
      {EndgameFEN, 5, "go depth 10"},
      {"k7/8/8/2K5/8/8/8/7R w - - 0 1", 3, "go depth 8"},  // mate scores among the lines
      {BlackToMoveFEN, 2, "go movetime 400"},
  };
  ReadyEngine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.go + " MultiPV " + std::to_string(c.multiPV));
    engine.ask("setoption name MultiPV value " + std::to_string(c.multiPV));
    const GoOutcome outcome = searchChecked(engine, c.fen, c.go);
    // A position with fewer legal moves than MultiPV can fill only that many lines.
    const int lines = std::min<int>(c.multiPV, legalMoveTexts(c.fen).size());
    std::vector<std::string> depth;  // the lines of the depth being read
    int depthNumber = 0;
    std::string firstOfLastDepth;
    auto checkDepth = [&] {
      // True on the first call, when the depth changes from 0 before any line has been stored.
      if (depth.empty()) return;
      ASSERT_EQ(depth.size(), size_t(lines)) << "depth " << depthNumber;
      for (int i = 0; i < lines; i++) {
        EXPECT_EQ(infoValue(depth[i], "multipv"), i + 1) << depth[i];
        EXPECT_EQ(depth[i].find("bound"), std::string::npos) << depth[i];
        if (i > 0) {
          EXPECT_GE(scoreValue(depth[i - 1]), scoreValue(depth[i])) << depth[i - 1] << "\n" << depth[i];
        }
      }
      const std::vector<std::string> w = splitWords(depth[0]);
      firstOfLastDepth = *(std::find(w.begin(), w.end(), "pv") + 1);
      depth.clear();
    };
    for (const std::string& info : outcome.infos) {
      if (info.find(" pv ") == std::string::npos) continue;
      // A new depth number means the previous depth is complete. The check runs before depthNumber
      // changes, so its failure message names the depth it judged.
      if (infoValue(info, "depth") != depthNumber) checkDepth(), depthNumber = infoValue(info, "depth");
      depth.push_back(info);
    }
    // No line follows the last depth to trigger its check, and firstOfLastDepth would otherwise
    // stay one depth behind.
    checkDepth();
    EXPECT_EQ(outcome.bestmove.at(1), firstOfLastDepth);
  }
  engine.ask("setoption name MultiPV value 1");
}

TEST(Go, SearchmovesRestrictsTheRootMoves) {
  ReadyEngine engine;
  engine.ask("setoption name MultiPV value 3");
  // Three lines are asked for but just two of the words are legal moves, so two lines are expected
  // and "nonsense" must not use one up.
  const GoOutcome outcome = searchChecked(engine, StartFEN, "go depth 6 searchmoves a2a3 h2h4 nonsense");
  EXPECT_TRUE(outcome.bestmove[1] == "a2a3" || outcome.bestmove[1] == "h2h4") << outcome.bestmove[1];
  const std::vector<std::string> firsts = linesOfLastDepth(outcome);
  EXPECT_EQ(firsts.size(), 2u);
  for (const std::string& move : firsts) EXPECT_TRUE(move == "a2a3" || move == "h2h4") << move;

  engine.ask("setoption name MultiPV value 1");
  // The repeats follow one another in the same process with no new game between, so the
  // restriction must hold whatever the earlier searches left behind.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(searchChecked(engine, KiwipeteFEN, "go depth 5 searchmoves a2a3").bestmove[1], "a2a3");
}

TEST(Go, BestmoveCastlesInTheNotationOfTheVariant) {
  const char* const Corner = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
  ReadyEngine engine;
  // Standard notation gives the king's target square, e1g1. With UCI_Chess960 on, the same
  // castling is written as the king taking its own rook, e1h1, and the final argument makes the
  // checks read moves that way.
  EXPECT_EQ(searchChecked(engine, Corner, "go depth 4 searchmoves e1g1").bestmove[1], "e1g1");
  engine.ask("setoption name UCI_Chess960 value true");
  EXPECT_EQ(searchChecked(engine, Corner, "go depth 4 searchmoves e1h1", 1).bestmove[1], "e1h1");
  // The rooks stand on e1 and g1 around the king on f1, so the castling rights name their files,
  // GEge, instead of KQkq.
  const char* const Shuffled = "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1";
  searchChecked(engine, Shuffled, "go depth 6", 1);
}

TEST(Go, SeveralThreadsSearchTogether) {
  ReadyEngine engine;
  EXPECT_EQ(engine.ask("setoption name Threads value 4"), std::vector<std::string>{"info string set Threads to 4"});
  for (const char* fen : {StartFEN, KiwipeteFEN, EndgameFEN}) {
    // Helper threads must not change the meaning of the limit: the last depth reported is still
    // exactly 9.
    EXPECT_EQ(lastDepth(searchChecked(engine, fen, "go depth 9")), 9);
    searchChecked(engine, fen, "go movetime 300");
    searchChecked(engine, fen, "go nodes 50000");
  }
  // Going back to one thread in the same process must leave an engine that still searches.
  engine.ask("setoption name Threads value 1");
  searchChecked(engine, KiwipeteFEN, "go depth 5");
}

TEST(Go, RootWithoutLegalMovesAnswersTheNullMove) {
  const char* const Mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
  const char* const Stalemated = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
  ReadyEngine engine;
  for (const char* fen : {Mated, Stalemated}) {
    // Checks the premise that the root has no moves, for the mate and the stalemate alike.
    ASSERT_TRUE(legalMoveTexts(fen).empty());
    for (const char* go : {"go depth 5", "go wtime 1000 btime 1000", "go movetime 100", "go nodes 100"}) {
      engine.ask("position fen " + std::string(fen));
      engine.send(go);
      const GoOutcome outcome = collectSearch(engine, 10s);
      // Exactly two words, so a ponder move after 0000 would fail.
      EXPECT_EQ(outcome.bestmove, (std::vector<std::string>{"bestmove", "0000"})) << fen;
      // A GUI's analysis pane still gets the result: mated, or drawn by stalemate.
      EXPECT_EQ(outcome.infos,
                std::vector<std::string>{fen == Mated ? "info depth 0 score mate 0" : "info depth 0 score cp 0"})
          << fen;
    }
    engine.ask("position fen " + std::string(fen));
    // An open-ended search of a root without moves must also cope with a stop and give the null
    // move.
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
  // Reads the raw line, because splitting it into words would lose the blank at its end.
  const std::optional<std::string> line = engine.waitForPrefix("bestmove", 10s);
  ASSERT_TRUE(line);
  if (line->find("ponder") == std::string::npos) EXPECT_EQ(*line, "bestmove h1g2 ");
  else EXPECT_EQ(line->rfind("bestmove h1g2 ponder ", 0), 0u);
}

// The steps a match manager's compliance check takes, in its order: the handshake,
// new games, positions, every form of go with a clock and the fixed limits, and
// quit. Each search answers with a legal move after an info line with a score.
TEST(Go, StepsOfACompliantDialogue) {
  const char* const AfterE4E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  // The fen is the position that the position command leads to, since the legality check needs the
  // board and not the move list. The second and third clock cases give the same values in a
  // different order.
  const struct {
    std::string position;
    const char* go;
    const char* fen;
  } steps[] = {
      {"position startpos", "go wtime 100 btime 100", StartFEN},
      {"position startpos moves e2e4 e7e5", "go wtime 100 btime 100 winc 100 binc 100", AfterE4E5},
      {"position startpos moves e2e4 e7e5", "go btime 100 wtime 100 binc 100 winc 100", AfterE4E5},
      {"position startpos moves e2e4 e7e5", "go wtime 100 btime 100 movestogo 10", AfterE4E5},
      {"position startpos moves e2e4 e7e5", "go wtime 100 btime 100 winc 100 binc 100 movestogo 10", AfterE4E5},
      {std::string("position fen ") + KiwipeteFEN, "go movetime 100", KiwipeteFEN},
      {std::string("position fen ") + KiwipeteFEN, "go depth 1", KiwipeteFEN},
      {std::string("position fen ") + BlackToMoveFEN, "go nodes 1000", BlackToMoveFEN},
      {"position startpos", "go infinite", StartFEN},
  };
  // A plain EngineProcess, as this test carries out the handshake itself.
  EngineProcess engine;
  engine.send("uci");
  const std::vector<std::string> handshake = engine.readUntil("uciok", 10s);
  ASSERT_FALSE(handshake.empty());
  EXPECT_EQ(handshake.back(), "uciok");
  EXPECT_EQ(handshake.front().rfind("id name ", 0), 0u);
  for (const char* command : {"isready", "ucinewgame", "isready", "setoption name Hash value 32",
                              "setoption name Threads value 1", "isready"}) {
    engine.send(command);
    // Only isready is waited for. The readyok shows that the commands sent before it have been
    // read.
    if (std::string(command) == "isready") {
      EXPECT_TRUE(engine.waitForPrefix("readyok", 10s));
    }
  }
  for (const auto& step : steps) {
    SCOPED_TRACE(step.position + " / " + step.go);
    engine.send("ucinewgame");
    engine.send(step.position);
    // The readyok separates the steps, so the lines collected after go belong to this search.
    engine.send("isready");
    EXPECT_TRUE(engine.waitForPrefix("readyok", 10s));
    engine.send(step.go);
    if (std::string(step.go) == "go infinite") {
      std::this_thread::sleep_for(100ms);
      engine.send("stop");
    }
    const GoOutcome outcome = collectSearch(engine, 10s);
    expectLegalBestmove(outcome, step.fen);
    EXPECT_TRUE(std::any_of(outcome.infos.begin(), outcome.infos.end(),
                            [](const std::string& line) { return line.find(" score ") != std::string::npos; }));
  }
  engine.send("quit");
  EXPECT_EQ(engine.waitExit(5s), 0);
}

// Every go gets exactly one bestmove whatever comes during its search: stop, quit,
// ucinewgame and position, several at once, ponderhit, or the end of input, each at
// a random moment. A quit may end the process at once, with at most one bestmove.
TEST(Go, EveryGoGetsOneBestmoveWhateverInterruptsIt) {
  // Values are drawn from 0 to END_OF_INPUT, so that one must stay last. The final three finish
  // the process.
  enum Ender { NOTHING, STOP, PONDERHIT, PONDERHIT_STOP, CROWD, QUIT, STOP_QUIT, END_OF_INPUT };
  enum Length { SHORT, LONG, OPEN };  // ends soon by itself, ends only much later, ends only on stop
  const struct {
    const char* go;
    // length holds until a ponderhit arrives and afterPonderhit from then on: "go ponder depth 40"
    // is OPEN while pondering and LONG afterwards.
    Length length, afterPonderhit;
  } searches[] = {
      {"go depth 7", SHORT, SHORT},
      {"go depth 40", LONG, LONG},
      {"go nodes 40000", SHORT, SHORT},
      {"go nodes 500000000", LONG, LONG},
      {"go movetime 120", SHORT, SHORT},
      {"go movetime 60000", LONG, LONG},
      {"go wtime 3000 btime 3000 winc 20 binc 20", SHORT, SHORT},
      {"go infinite", OPEN, OPEN},
      {"go ponder wtime 3000 btime 3000", OPEN, SHORT},
      {"go ponder depth 40", OPEN, LONG},
  };
  const char* const fens[] = {StartFEN, KiwipeteFEN, EndgameFEN, BlackToMoveFEN};
  // Which enders suit a search: one that ends by itself only late must be stopped,
  // and an open-ended one ends only on stop, ponderhit or the end of input.
  const auto fits = [](Ender ender, Length length, Length afterPonderhit, bool ponder, bool last) {
    // Enders that finish the process belong to its last search and nowhere else, and that search
    // takes no other kind.
    if ((ender == QUIT || ender == STOP_QUIT || ender == END_OF_INPUT) != last) return false;
    if (ender == PONDERHIT) return ponder && afterPonderhit == SHORT;
    if (ender == PONDERHIT_STOP) return ponder;
    if (ender == NOTHING) return length == SHORT;
    // A LONG search is excluded because the end of input need not cut it short, and the test would
    // wait on it.
    if (ender == END_OF_INPUT) return length != LONG;
    return true;
  };
  const auto bestmoves = [](const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> found;
    for (const std::string& line : lines)
      if (line.rfind("bestmove", 0) == 0) found.push_back(splitWords(line));
    return found;
  };

  // The fixed seed repeats the same choices in every run, so only the timing differs.
  std::mt19937 rng(25);
  const auto pick = [&](size_t n) { return size_t(rng() % n); };
  int gos = 0, quitAnswers = 0, quits = 0;
  std::map<std::string, int> endedBy;
  // The count is tested between processes, so a final batch of four may carry 239 to 243. The
  // first failure also ends the loop.
  while (gos < 240 && !HasFailure()) {
    EngineProcess engine;
    engine.send("uci");
    ASSERT_TRUE(engine.waitForPrefix("uciok", 20s));
    for (int n = 1 + int(pick(4)), i = 0; i < n; i++, gos++) {
      const bool last = i == n - 1;
      const auto& search = searches[pick(std::size(searches))];
      const bool ponder = std::string(search.go).find("ponder") != std::string::npos;
      Ender ender;
      // Redraws until the ender fits. This comes to an end because STOP suits every search but the
      // last and QUIT suits any last one.
      do ender = Ender(pick(END_OF_INPUT + 1));
      while (!fits(ender, search.length, search.afterPonderhit, ponder, last));
      const char* const fen = fens[pick(std::size(fens))];
      const std::string trace = std::string(search.go) + " ended by " + std::to_string(ender) + " in " + fen;
      endedBy[search.go + std::string(" / ") + std::to_string(ender)]++;

      engine.send(std::string("position fen ") + fen);
      engine.send(search.go);
      // From 0 to 99 ms, so the ender may meet a search just starting, one well under way or a
      // short one already over.
      std::this_thread::sleep_for(Milliseconds(pick(100)));
      switch (ender) {
        case NOTHING: break;
        case STOP: engine.send("stop"); break;
        case PONDERHIT: engine.send("ponderhit"); break;
        case PONDERHIT_STOP: engine.sendRaw("ponderhit\nstop\n"); break;
        // The new game and position arrive while the old search may still be running, yet its
        // bestmove must be legal in fen, not after e2e4.
        case CROWD: engine.sendRaw("stop\nucinewgame\nposition startpos moves e2e4\nstop\n"); break;
        case QUIT: engine.send("quit"); break;
        case STOP_QUIT: engine.sendRaw("stop\nquit\n"); break;
        case END_OF_INPUT: engine.closeInput(); break;
      }
      if (!last) {
        // One answer, and no other before the readyok of a later isready.
        const GoOutcome outcome = collectSearch(engine, 60s);
        ASSERT_FALSE(outcome.bestmove.empty()) << trace;
        expectLegalBestmove(outcome, fen);
        engine.send("isready");
        // A stop or ponderhit that came after the search had ended must not produce a second
        // answer.
        EXPECT_EQ(bestmoves(engine.readUntil("readyok", 60s)).size(), 0u) << trace;
        continue;
      }
      std::vector<std::string> rest;
      while (std::optional<std::string> line = engine.readLine(60s)) rest.push_back(*line);
      EXPECT_EQ(engine.waitExit(20s), 0) << trace;
      // The names of AddressSanitizer and ThreadSanitizer both contain this word, so one search
      // finds the reports of either.
      EXPECT_EQ(engine.errors().find("Sanitizer"), std::string::npos) << engine.errors();
      const std::vector<std::vector<std::string>> found = bestmoves(rest);
      if (ender == END_OF_INPUT) {
        ASSERT_EQ(found.size(), 1u) << trace;
      } else {
        ASSERT_LE(found.size(), 1u) << trace;
        quits++, quitAnswers += int(found.size());
      }
      // Wraps the words in an outcome without info lines, as the legality check takes a GoOutcome.
      if (!found.empty()) expectLegalBestmove({{}, found[0]}, fen);
    }
  }
  std::printf("[ gos      ] %d searches, %d ended by quit (%d of them answered), %zu kinds of search and end\n", gos,
              quits, quitAnswers, endedBy.size());
}

// A quick game of the engine against itself on a real clock: no move may take
// longer than the time left, and every move must be legal in the game.
TEST(Go, FastGameKeepsWithinTheClock) {
  // Two processes, so neither side shares memory or search state with its opponent.
  ReadyEngine white, black;
  ReadyEngine* sides[2] = {&white, &black};
  double clock[2] = {1000, 1000};
  const double increment = 10;
  std::vector<std::string> moves;
  for (int ply = 0; ply < 40; ply++) {
    ReadyEngine& engine = *sides[ply % 2];
    // Each side is sent the whole game from the start, as it sees its opponent's moves only
    // through this line.
    std::string position = "position startpos";
    if (!moves.empty()) position += " moves";
    for (const std::string& move : moves) position += " " + move;
    engine.send(position);
    char go[128];
    // The casts round down, so a clock of 987.6 ms is announced as 987 and a side is never
    // promised time it lacks.
    std::snprintf(go, sizeof go, "go wtime %d btime %d winc %d binc %d", int(clock[0]), int(clock[1]), int(increment),
                  int(increment));
    // Starts before go is sent, so delays between the processes are charged to the side to move.
    const auto begin = Clock::now();
    engine.send(go);
    const GoOutcome outcome = collectSearch(engine, 10s);
    const double spent = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    ASSERT_GE(outcome.bestmove.size(), 2u);
    // The null move means mate or stalemate, which ends the game early without a failure.
    if (outcome.bestmove[1] == "0000") break;
    clock[ply % 2] -= spent;
    ASSERT_GT(clock[ply % 2], 0) << "flagged at ply " << ply;
    // Added after the flag check, so the increment cannot rescue a move that overran: with 1000 ms
    // left, a move of 40 ms leaves 960, then 970.
    clock[ply % 2] += increment;
    moves.push_back(outcome.bestmove[1]);
    ASSERT_TRUE(movesAreLegal(StartFEN, moves)) << outcome.bestmove[1];
  }
}

}  // namespace
