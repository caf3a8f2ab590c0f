// Games against a fake engine that misbehaves on purpose: every fault costs the
// offender the game with its reason, and the runner carries on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "fake_engine.h"
#include "match.h"
#include "match_support.h"

namespace {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The name is left empty, so the runner reports the one the engine gives itself in its id name
// line, such as Fake crash.
EngineConfig fake(const std::string& mode) { return EngineConfig{"", fakeEngineCommand(mode), "", {}}; }

// The FaultCases table calls this while it is being initialised, before any test runs, so parsing
// a clock must not depend on the tables SetUpTestSuite builds.
TimeControl clock(const std::string& text) {
  TimeControl tc;
  EXPECT_TRUE(parseClock(text, tc)) << text;
  return tc;
}

// Without a clock, only the hang timeout can end a search that gives no answer.
TimeControl fixedDepth() {
  TimeControl tc;
  tc.depth = 1;
  return tc;
}

TimeControl moveTime(double ms) {
  TimeControl tc;
  tc.moveTimeMs = ms;
  return tc;
}

struct FaultCase {
  const char* mode;
  TimeControl tc;
  Termination termination;
  // Only the start of the reason: an illegal move has its own text added after the colon.
  const char* reason;  // after "White" or "Black"
  // Counts the moves of both sides. A fake that fails at its first search leaves 0 as White and 1
  // as Black, since White's opening move stands.
  size_t plies[2];     // moves played when the fake is White, when it is Black
};

// The same misbehaviour ends differently under different limits. An engine that hangs loses on
// time when it has a clock, but counts as hanging at fixed depth. The slow one answers after 400
// ms, too late for a clock of 200 ms or a move time of 100 ms.
const FaultCase FaultCases[] = {
    {"illegal", clock("10+0.1"), Termination::IllegalMove, " makes an illegal move: ", {0, 1}},
    {"malformed", clock("10+0.1"), Termination::IllegalMove, " sends a bestmove without a move", {0, 1}},
    {"crash", clock("10+0.1"), Termination::Crash, "'s engine crashed", {0, 1}},
    // Crashes in its fourth search, so three moves of its own stand.
    {"crashlater", fixedDepth(), Termination::Crash, "'s engine crashed", {6, 7}},
    {"crashatnewgame", clock("10+0.1"), Termination::Crash, "'s engine crashed", {0, 0}},
    {"noreadylater", clock("10+0.1"), Termination::Hang, "'s engine does not answer isready", {0, 0}},
    {"hang", clock("0.3"), Termination::TimeForfeit, " loses on time", {0, 1}},
    {"hang", fixedDepth(), Termination::Hang, "'s engine hangs: no bestmove within 300 ms", {0, 1}},
    {"slow", clock("0.2+0.1"), Termination::TimeForfeit, " loses on time", {0, 1}},
    {"slow", moveTime(100), Termination::TimeForfeit, " loses on time", {0, 1}},
};

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
};

TEST_F(Faults, EachFaultLosesForTheOffenderWithItsReason) {
  std::atomic<bool> stop{false};
  for (const FaultCase& c : FaultCases)
    for (int faulty : {WHITE, BLACK}) {
      SCOPED_TRACE(std::string(c.mode) + (faulty == WHITE ? " as White" : " as Black"));
      // Indexed by colour. The fake that misbehaves sits at faulty and the good one at !faulty,
      // which works because the two colours are 0 and 1. Both are started anew for each case, as
      // many of the fakes do not survive their game.
      Engine engines[2];
      ASSERT_TRUE(startEngine(engines[faulty], fake(c.mode), 2000));
      ASSERT_TRUE(startEngine(engines[!faulty], fake("good"), 2000));
      GameConfig config;
      config.tc = c.tc;
      // Short enough to keep the test quick, and quoted in the expected reason of the hang at
      // fixed depth.
      config.hangTimeoutMs = 300;
      // Limits the wait for readyok, which the noreadylater fake sends only once.
      config.readyTimeoutMs = 300;
      GameRecord game = playGame(engines[WHITE], engines[BLACK], StartFen, config, stop);
      EXPECT_EQ(game.outcome, faulty == WHITE ? Outcome::BlackWins : Outcome::WhiteWins);
      EXPECT_EQ(game.termination, c.termination);
      // Searching backwards from position 0 can only match at the very start, so this asks whether
      // the reason begins with the offender's colour and the expected words.
      EXPECT_EQ(game.reason.rfind(std::string(faulty == WHITE ? "White" : "Black") + c.reason, 0), 0u) << game.reason;
      EXPECT_TRUE(game.faulted[faulty]);
      EXPECT_FALSE(game.faulted[!faulty]);
      EXPECT_EQ(game.san.size(), c.plies[faulty]);
      // The innocent engine is still fit for the next game.
      EXPECT_EQ(newGame(engines[!faulty], 2000), EngineStatus::Ok);
    }
}

// The seconds a move took, from its PGN comment.
double commentSeconds(const std::string& comment) { return std::stod(comment.substr(comment.rfind(' ') + 1)); }

// A 400 ms engine on a 1 s clock without increment moves twice, then oversteps;
// its lowest clock is the second left after those two moves.
TEST_F(Faults, LowestClockIsTheTimeLeftAfterTheCostliestMove) {
  std::atomic<bool> stop{false};
  GameConfig config;
  config.tc = clock("1");
  Engine white, black;
  ASSERT_TRUE(startEngine(white, fake("slow"), 2000));
  ASSERT_TRUE(startEngine(black, fake("good"), 2000));
  GameRecord game = playGame(white, black, StartFen, config, stop);
  ASSERT_EQ(game.termination, Termination::TimeForfeit) << game.reason;
  // White spends 400 ms on each of two moves and has about 200 left, too little for a third. Two
  // moves by each side stand.
  ASSERT_EQ(game.san.size(), 4u);
  // Time used and lowest clock by colour, both worked out again from the comments. Each side
  // starts with 1000 ms, and even plies are White's.
  double used[2] = {0, 0}, least[2] = {1000, 1000};
  for (size_t ply = 0; ply < game.comments.size(); ply++) {
    // Comments show milliseconds; the clock keeps fractions of one.
    const double left = 1000 - (used[ply % 2] += 1000 * commentSeconds(game.comments[ply]));
    least[ply % 2] = std::min(least[ply % 2], left);
  }
  // The comments are rounded to milliseconds while the clock is not, so the two may differ
  // slightly.
  for (int side : {WHITE, BLACK}) EXPECT_NEAR(game.lowestClockMs[side], least[side], 1.0) << side;
  // Two waits of at least 400 ms leave no more than 200 of the 1000, so 250 has some room.
  EXPECT_LT(game.lowestClockMs[WHITE], 250);

  config.tc = fixedDepth();
  ASSERT_EQ(newGame(black, 2000), EngineStatus::Ok);
  Engine other;
  ASSERT_TRUE(startEngine(other, fake("crashlater"), 2000));
  game = playGame(black, other, StartFen, config, stop);
  // At fixed depth no clock runs, so the record keeps the marker value for both sides and not a
  // zero that would look like a flag fall.
  EXPECT_EQ(game.lowestClockMs[WHITE], Unclocked);
  EXPECT_EQ(game.lowestClockMs[BLACK], Unclocked);
}

TEST_F(Faults, ResignAndDrawAdjudication) {
  std::atomic<bool> stop{false};
  GameConfig config;
  config.tc = fixedDepth();
  config.adjudication.resignMoveCount = 3;
  // The resigner reports -900 at every search, beyond the 500 asked for, while its opponent
  // reports 0.
  config.adjudication.resignScore = 500;
  for (int resigner : {WHITE, BLACK}) {
    Engine engines[2];
    ASSERT_TRUE(startEngine(engines[resigner], fake("resigner"), 2000));
    ASSERT_TRUE(startEngine(engines[!resigner], fake("good"), 2000));
    GameRecord game = playGame(engines[WHITE], engines[BLACK], StartFen, config, stop);
    EXPECT_EQ(game.outcome, resigner == WHITE ? Outcome::BlackWins : Outcome::WhiteWins);
    EXPECT_EQ(game.termination, Termination::Adjudication);
    EXPECT_EQ(game.reason, std::string(resigner == WHITE ? "White" : "Black") + " resigns");
    // White's third move is ply 5 and Black's is ply 6, and BLACK being 1 makes up the difference.
    EXPECT_EQ(game.san.size(), size_t(5 + resigner));  // right after its third move
    EXPECT_FALSE(game.faulted[WHITE] || game.faulted[BLACK]);
  }

  // Two engines content with 0.00: drawn once both have said so four times
  // and move 10 has been reached.
  config.adjudication = AdjudicationConfig{10, 4, 10};
  Engine white, black;
  ASSERT_TRUE(startEngine(white, fake("good"), 2000));
  ASSERT_TRUE(startEngine(black, fake("good"), 2000));
  GameRecord game = playGame(white, black, StartFen, config, stop);
  EXPECT_EQ(game.outcome, Outcome::Draw);
  EXPECT_EQ(game.termination, Termination::Adjudication);
  // Both engines have reported 0 four times after ply 8, so here it is the move number that holds
  // the draw back.
  EXPECT_EQ(game.san.size(), 18u);  // Black's ninth move brings up move 10
}

// The second opening names c6 as en passant square although no white pawn can capture there, and
// the PGN is expected to repeat the text unchanged.
const char* const Openings[] = {
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2",
};

MatchConfig matchAgainst(const std::string& mode, const ScratchDir& dir) {
  // The stream closes when this function returns, so the file is complete before the caller starts
  // the match.
  std::ofstream epd(dir.path + "/openings.epd");
  for (const char* fen : Openings) epd << fen << " id \"test\";\n";
  // A line the runner has to pass over: the games are expected to use the two real openings only.
  epd << "this line is no position\n";
  MatchConfig config;
  config.engines[0] = fake("good");
  config.engines[1] = fake(mode);
  config.game.tc = clock("10+0.1");
  // Two openings, each played with both colours, spread over two games at a time.
  config.games = 4;
  config.concurrency = 2;
  config.openingsFile = dir.path + "/openings.epd";
  config.randomOrder = false;
  config.pgnFile = dir.path + "/games.pgn";
  return config;
}

TEST_F(Faults, MatchScoresEveryFaultAndRecordsIt) {
  ScratchDir dir;
  MatchConfig config = matchAgainst("crash", dir);
  std::ostringstream out;
  std::atomic<bool> stop{false};
  MatchResult r = runMatch(config, out, stop);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.score.wins, 4);
  EXPECT_EQ(r.score.games(), 4);
  // Pairs are counted by the half points the first engine takes from both games, 0 to 4. Four wins
  // make two pairs of 2 points each, both in the last slot.
  EXPECT_EQ(r.score.pairs[4], 2);
  EXPECT_EQ(r.faults[1].crashes, 4);
  EXPECT_EQ(r.faults[0].crashes + r.faults[0].timeLosses + r.faults[0].illegalMoves, 0);
  // Games may finish in any order when two run at once, so the colour is checked against the round
  // number and not the place in the list. The first engine has White in odd rounds.
  for (const GameSummary& g : r.games) EXPECT_EQ(g.firstEngineWhite, g.round % 2 == 1) << g.round;
  EXPECT_NE(out.str().find("Score of Fake good vs Fake crash: 4 - 0 - 0  [1.000] 4"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Ptnml(0-2): [0, 0, 0, 0, 2]"), std::string::npos) << out.str();
  // The crashing engine never finished a move; the other moved as White only.
  EXPECT_EQ(r.lowestClockMs[1], Unclocked);
  EXPECT_GT(r.lowestClockMs[0], 0);
  EXPECT_LT(r.lowestClockMs[0], 10000);
  // The report rounds to whole milliseconds, so the expected text is rounded in the same way.
  EXPECT_NE(out.str().find("Lowest clock of Fake good: " + std::to_string(std::llround(r.lowestClockMs[0])) + " ms\n"),
            std::string::npos)
      << out.str();
  // An engine without any clock reading gets no line at all.
  EXPECT_EQ(out.str().find("Lowest clock of Fake crash"), std::string::npos);

  // Every game in the PGN, its opening from the file in order, played with
  // both colours.
  std::string pgn = readFile(config.pgnFile);
  EXPECT_EQ(countOf(pgn, "[Termination \"abandoned\"]"), 4);
  EXPECT_EQ(countOf(pgn, "'s engine crashed}"), 4);
  EXPECT_EQ(countOf(pgn, std::string("[FEN \"") + Openings[0] + "\"]"), 2);
  EXPECT_EQ(countOf(pgn, std::string("[FEN \"") + Openings[1] + "\"]"), 2);
  EXPECT_EQ(countOf(pgn, "[White \"Fake good\"]"), 2);
  EXPECT_EQ(countOf(pgn, "[Black \"Fake good\"]"), 2);
}

TEST_F(Faults, EnginesThatNeverStartEndTheMatchCleanly) {
  for (const char* mode : {"nouci", "noready", "crash-at-start"}) {
    ScratchDir dir;
    MatchConfig config = matchAgainst(mode, dir);
    // No fake has this mode. The command is replaced by a path that does not exist, so the engine
    // cannot even be launched.
    if (std::string(mode) == "crash-at-start") config.engines[1].command = "/nonexistent/engine";
    // The two silent fakes make the runner wait this long, so the limit is kept small.
    config.game.readyTimeoutMs = 300;
    std::ostringstream out;
    std::atomic<bool> stop{false};
    MatchResult r = runMatch(config, out, stop);
    EXPECT_FALSE(r.ok) << mode;
    // The message must point at the engine that failed, which is the second in the config.
    EXPECT_NE(r.error.find("engine 2"), std::string::npos) << r.error;
    EXPECT_EQ(r.score.games(), 0);
  }
}

TEST_F(Faults, SequentialTestStopsTheMatch) {
  ScratchDir dir;
  MatchConfig config = matchAgainst("illegal", dir);
  // Only an upper limit: the sequential test should decide long before, as the second engine loses
  // every game.
  config.games = 1000;
  config.useSprt = true;
  config.sprt = SprtConfig{0, 50, 0.05, 0.05};
  std::ostringstream out;
  std::atomic<bool> stop{false};
  MatchResult r = runMatch(config, out, stop);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.sprt, SprtDecision::AcceptH1);
  EXPECT_EQ(r.score.losses + r.score.draws, 0);
  EXPECT_LT(r.score.games(), 1000);
  // Each counted game must come with its own illegal move, so a game under way when the test
  // decides has to enter both totals or neither.
  EXPECT_EQ(r.faults[1].illegalMoves, r.score.games());
  EXPECT_NE(out.str().find("SPRT: H1 accepted"), std::string::npos) << out.str();
}

TEST_F(Faults, StoppingAbandonsGamesUnderWayWithoutCountingThem) {
  ScratchDir dir;
  MatchConfig config = matchAgainst("slow", dir);
  // With both engines slow the first move of any game takes 400 ms, so none can be over when the
  // stop comes after 100.
  config.engines[0] = fake("slow");
  config.game.tc = fixedDepth();
  std::ostringstream out;
  std::atomic<bool> stop{false};
  // runMatch blocks this thread, so the flag has to be raised from another one. It is joined
  // before the flag and the result are used any further.
  std::thread interrupt([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  MatchResult r = runMatch(config, out, stop);
  interrupt.join();
  // Being stopped is not an error: the result is valid but holds no games.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.score.games(), 0);
  EXPECT_TRUE(r.games.empty());
  EXPECT_EQ(readFile(config.pgnFile), "");
}

}  // namespace
