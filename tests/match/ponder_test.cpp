// Pondering: each engine thinks on its predicted reply while the opponent moves,
// is told ponderhit when the prediction comes true and stop when not. The fakes
// keep a transcript of what they were sent and exit on a command out of place.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fake_engine.h"
#include "match.h"
#include "match_support.h"
#include "options.h"

namespace {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

long countLines(const std::vector<std::string>& lines, const std::string& text) {
  return std::count(lines.begin(), lines.end(), text);
}

// Every line that begins with prefix, or the line just before each of them.
std::vector<std::string> linesAt(const std::vector<std::string>& lines, const std::string& prefix, int offset = 0) {
  std::vector<std::string> found;
  for (size_t i = 1; i < lines.size(); i++)
    if (startsWith(lines[i], prefix)) found.push_back(lines[i + offset]);
  return found;
}

double commentSeconds(const std::string& comment) { return std::stod(comment.substr(comment.rfind(' ') + 1)); }

EngineConfig pondering(const std::string& mode, const std::string& transcript) {
  return EngineConfig{"", fakeEngineCommand(mode, transcript), "", {{"Ponder", "true"}}};
}

GameConfig ponderGame() {
  GameConfig config;
  EXPECT_TRUE(parseClock("10+0.1", config.tc));
  config.ponder = true;
  config.adjudication = AdjudicationConfig{1, 3, 10};  // drawn once each side has moved three times
  return config;
}

struct PonderGame {
  ScratchDir dir;
  std::string whiteLog = dir.path + "/white.txt", blackLog = dir.path + "/black.txt";
  Engine white, black;
  GameRecord record;

  PonderGame(const std::string& whiteMode, const std::string& blackMode) {
    initEngineTables();
    std::atomic<bool> stop{false};
    const bool started = startEngine(white, pondering(whiteMode, whiteLog), 2000) &&
                         startEngine(black, pondering(blackMode, blackLog), 2000);
    EXPECT_TRUE(started);
    if (started) record = playGame(white, black, StartFen, ponderGame(), stop);
    EXPECT_EQ(record.termination, Termination::Adjudication) << record.reason;
    EXPECT_EQ(record.san.size(), 6u);
    EXPECT_FALSE(record.faulted[WHITE] || record.faulted[BLACK]);
  }
};

// White predicts the move the slow Black plays: each of its ponder searches is on
// the position Black then reaches, with the clocks of Black's own go, and its
// clock runs only from ponderhit although Black took 400 ms.
TEST(Ponder, AHitIsAnsweredFromPonderhitAndTimedFromThere) {
  PonderGame game("ponderhit", "slow");
  for (size_t ply : {2u, 4u}) EXPECT_LT(commentSeconds(game.record.comments[ply]), 0.2) << game.record.comments[ply];
  const std::vector<std::string> white = linesOf(game.whiteLog), black = linesOf(game.blackLog);
  EXPECT_EQ(countLines(white, "ponderhit"), 2);
  EXPECT_EQ(game.record.ponderHits[WHITE], 2);
  EXPECT_EQ(game.record.ponderSearches[WHITE], 3);
  EXPECT_EQ(game.record.ponderSearches[BLACK], 0);
  // The game ended while White pondered on Black's last move: stopped, fit for the next game.
  ASSERT_FALSE(white.empty());
  EXPECT_EQ(white.back(), "stop");
  EXPECT_EQ(countLines(white, "stop"), 1);
  EXPECT_EQ(newGame(game.white, 2000), EngineStatus::Ok);

  const std::vector<std::string> ponderGos = linesAt(white, "go ponder"),
                                 ponderPositions = linesAt(white, "go ponder", -1);
  const std::vector<std::string> blackGos = linesAt(black, "go "), blackPositions = linesAt(black, "go ", -1);
  ASSERT_EQ(ponderGos.size(), 3u);
  ASSERT_EQ(blackGos.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(ponderGos[i], "go ponder" + blackGos[i].substr(2));
    EXPECT_TRUE(startsWith(ponderPositions[i], blackPositions[i] + " ")) << ponderPositions[i];
    if (i + 1 < 3) {
      EXPECT_TRUE(startsWith(blackPositions[i + 1], ponderPositions[i] + " ")) << blackPositions[i + 1];
    }
  }
}

// White predicts a move Black does not play: its ponder search is stopped, the
// bestmove that answers the stop is dropped, and it searches the real position,
// where it plays its first legal move as always.
TEST(Ponder, AMissIsStoppedAndTheRealPositionSearched) {
  PonderGame game("pondermiss", "good");
  const std::vector<std::string> white = linesOf(game.whiteLog), black = linesOf(game.blackLog);
  EXPECT_EQ(countLines(white, "ponderhit"), 0);
  EXPECT_EQ(linesAt(white, "go ponder").size(), 3u);
  EXPECT_EQ(countLines(white, "stop"), 3);
  EXPECT_EQ(game.record.ponderHits[WHITE], 0);
  EXPECT_EQ(game.record.ponderSearches[WHITE], 3);
  const std::vector<std::string> blackPositions = linesAt(black, "go ", -1);
  ASSERT_EQ(blackPositions.size(), 3u);
  int searched = 0;
  for (size_t i = 0; i + 2 < white.size(); i++) {
    if (white[i] != "stop") continue;
    // After the stop: the position Black's move made, then an ordinary go.
    EXPECT_TRUE(startsWith(white[i + 1], blackPositions[searched] + " ")) << white[i + 1];
    EXPECT_NE(white[i + 1], white[i - 2]) << "the predicted position";
    EXPECT_TRUE(startsWith(white[i + 2], "go wtime")) << white[i + 2];
    searched++;
  }
  EXPECT_EQ(searched, 2);

  // Every White move in the game is its first legal move where it stood, so no
  // dropped answer was played.
  const std::string& last = blackPositions.back();
  GamePosition pos;
  ASSERT_TRUE(setPosition(pos, StartFen));
  std::istringstream moves(last.substr(last.find(" moves ") + 7));
  for (std::string token; moves >> token;) {
    Move legal[MAX_MOVES];
    ASSERT_GT(genAllLegalMoves(&pos.board, legal), 0);
    Move move = findMove(pos, token);
    ASSERT_NE(move, NONE_MOVE) << token;
    if (pos.board.turn == WHITE) {
      EXPECT_EQ(move, legal[0]) << token;
    }
    playMove(pos, move);
  }
}

// -ponder sends Ponder true to both engines before anything else and plays the
// match with both pondering at once.
TEST(Ponder, MatchFlagPondersWithBothEngines) {
  ScratchDir dir;
  MatchConfig config;
  std::string error;
  const std::string logs[2] = {dir.path + "/first.txt", dir.path + "/second.txt"};
  ASSERT_TRUE(
      parseArguments({"-engine", "cmd=" + fakeEngineCommand("ponderhit", logs[0]), "option.Hash=4", "-engine",
                      "cmd=" + fakeEngineCommand("ponderhit", logs[1]), "-tc", "10+0.1", "-ponder", "-games", "2",
                      "-draw", "movenumber=1", "movecount=3", "score=10", "-openings", dir.path + "/openings.epd"},
                     config, error))
      << error;
  EXPECT_TRUE(config.game.ponder);
  std::ofstream(dir.path + "/openings.epd") << StartFen << "\n";
  std::ostringstream out;
  std::atomic<bool> stop{false};
  MatchResult r = runMatch(config, out, stop);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.score.games(), 2);
  EXPECT_EQ(r.score.draws, 2);
  for (int i = 0; i < 2; i++) {
    const FaultCounts& f = r.faults[i];
    EXPECT_EQ(f.timeLosses + f.illegalMoves + f.crashes + f.hangs, 0) << i;
    const std::vector<std::string> lines = linesOf(logs[i]);
    const std::vector<std::string> options = linesAt(lines, "setoption");
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options.front(), "setoption name Ponder value true");
    // Each engine pondered on every reply but the last of each game, and hit.
    EXPECT_EQ(countLines(lines, "ponderhit"), 4) << i;
    EXPECT_EQ(r.ponderHits[i], 4);
    EXPECT_EQ(r.ponderSearches[i], 5);  // three as White, two as Black: the game ends on its move
    EXPECT_NE(out.str().find("Ponder hits of Fake ponderhit: 4 of 5\n"), std::string::npos) << out.str();
  }

  MatchConfig plain;
  ASSERT_TRUE(parseArguments({"-engine", "cmd=a", "-engine", "cmd=b", "-tc", "10"}, plain, error)) << error;
  EXPECT_FALSE(plain.game.ponder);
}

}  // namespace
