#include <array>
#include <fstream>
#include <set>

#include "search_support.h"

namespace {

struct SeeCase {
  const char* fen;
  const char* move;
  int threshold;
  bool passes;
};

TEST(StaticExchange, DecidesWhetherTheExchangeReachesTheThreshold) {
  const SeeCase cases[] = {
      // Pawn takes a defended pawn: exactly even.
      {"4k3/8/3p4/4p3/3P4/8/8/4K3 w - - 0 1", "d4e5", 0, true},
      {"4k3/8/3p4/4p3/3P4/8/8/4K3 w - - 0 1", "d4e5", 1, false},
      // Queen takes a pawn defended by a pawn.
      {"4k3/8/3p4/4p3/8/8/4Q3/4K3 w - - 0 1", "e2e5", 0, false},
      {"4k3/8/3p4/4p3/8/8/4Q3/4K3 w - - 0 1", "e2e5", -1200, true},
      // An undefended rook is worth exactly its value.
      {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", "e3d5", 675, true},
      {"4k3/8/8/3r4/8/4N3/8/4K3 w - - 0 1", "e3d5", 676, false},
      // A quiet move onto an attacked square loses the piece.
      {"4k3/8/3p4/8/8/8/8/2B1K3 w - - 0 1", "c1e3", 0, true},
      {"4k3/8/3p4/8/8/8/8/2B1K3 w - - 0 1", "c1a3", 0, true},
      {"4k3/8/8/6p1/8/8/8/2B1K3 w - - 0 1", "c1f4", 0, false},
      {"4k3/8/8/6p1/8/8/8/2B1K3 w - - 0 1", "c1f4", -450, true},
      // The king may not recapture on a square still attacked.
      {"8/8/4k3/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 100, true},
      {"8/8/4k3/3p4/8/8/3R4/4K3 w - - 0 1", "d2d5", 0, false},
      {"8/8/4k3/3p4/8/8/3R4/4K3 w - - 0 1", "d2d5", -575, true},
      // X-ray recaptures: the rook behind joins once the front rook has gone.
      {"3r2k1/8/8/3p4/8/8/3R4/3R2K1 w - - 0 1", "d2d5", 100, true},
      {"3r2k1/8/8/3p4/8/8/3R4/3R2K1 w - - 0 1", "d2d5", 101, false},
      {"3r2k1/8/8/3p4/8/8/3R4/6K1 w - - 0 1", "d2d5", 0, false},
      {"3r2k1/3r4/8/3p4/8/8/3R4/3R2K1 w - - 0 1", "d2d5", 0, false},
      // A diagonal x-ray: the queen behind the bishop wins the recapturing pawn.
      {"6k1/8/4p3/3n4/2B5/1Q6/8/6K1 w - - 0 1", "c4d5", 100, true},
      {"6k1/8/4p3/3n4/2B5/1Q6/8/6K1 w - - 0 1", "c4d5", 101, false},
      {"6k1/8/4p3/3n4/2B5/8/8/6K1 w - - 0 1", "c4d5", 1, false},
      {"6k1/8/4p3/3n4/2B5/8/8/6K1 w - - 0 1", "c4d5", 0, true},
      // Promotions count the new piece less the pawn; a recapture takes the new piece.
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 1200, true},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 1201, false},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", 350, true},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", 351, false},
      {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", 0, false},
      {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8q", -100, true},
      {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", 1875, true},
      {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", 1876, false},
      // En passant gains a pawn; castling gains nothing.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 100, true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 101, false},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 0, true},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 1, false},
      // Black to move, symmetric to the pawn case.
      {"4k3/8/8/3p4/4P3/5P2/8/4K3 b - - 0 1", "d5e4", 0, true},
      {"4k3/8/8/3p4/4P3/5P2/8/4K3 b - - 0 1", "d5e4", 1, false},
  };
  for (const SeeCase& c : cases) {
    const Board board = boardOf(c.fen);
    const Move move = findMove(board, c.move);
    ASSERT_NE(move, NONE_MOVE) << c.fen << " " << c.move;
    EXPECT_EQ(staticExchangeEvaluation(&board, move, c.threshold), c.passes)
        << c.fen << " " << c.move << " " << c.threshold;
  }
}

// Checks the exchange test against the exchange played out to its end for every
// pseudo-legal move of board, counting the answers.
void compareExchanges(const Board& board, int step, int* passed, int* failed) {
  Move moves[MAX_MOVES];
  int count = genAllNoisyMoves(&board, moves);
  count += genAllQuietMoves(&board, moves + count);
  for (int i = 0; i < count; i++)
    for (int threshold = -1450; threshold <= 2000; threshold += step)
      // The answers turn at multiples of 25 less one per recapture.
      for (int offset = -3; offset <= 0; offset++) {
        const bool expected = staticExchangeEvaluation<false>(&board, moves[i], threshold + offset);
        (expected ? *passed : *failed) += 1;
        ASSERT_EQ(staticExchangeEvaluation(&board, moves[i], threshold + offset), expected)
            << fenOf(board) << " " << moveText(moves[i]) << " " << threshold + offset;
      }
}

// The shortcuts of the exchange test must give exactly the answer of the whole exchange:
// every move of the perft suite's positions at a fine grid of thresholds, and of their
// children at a coarser one.
TEST(StaticExchange, ShortcutsAgreeWithTheWholeExchange) {
  std::ifstream file(VELMORAN_TEST_DATA "/perft.epd");
  ASSERT_TRUE(file) << "cannot open " << VELMORAN_TEST_DATA "/perft.epd";
  int positions = 0, passed = 0, failed = 0;
  for (std::string line; std::getline(file, line) && !::testing::Test::HasFailure();) {
    Board board = boardOf(line.substr(0, line.find(';')));
    positions++;
    compareExchanges(board, 25, &passed, &failed);
    Move moves[MAX_MOVES];
    const int count = genAllLegalMoves(&board, moves);
    for (int i = 0; i < count && !::testing::Test::HasFailure(); i++) {
      Board child = board;
      Undo undo;
      applyMove(&child, moves[i], &undo);
      compareExchanges(child, 100, &passed, &failed);
    }
  }
  EXPECT_GE(positions, 80);
  EXPECT_GT(passed, 1000000);
  EXPECT_GT(failed, 1000000);
}

// What the picker says of a move: its stage after the move and the three predicates.
struct Picked {
  Move move;
  int stage;
  bool tableOrWinningNoisy, beforeQuietList, afterKillers;
};

std::vector<Picked> drain(MovePicker* mp, Board* board, bool pruneQuiets) {
  std::vector<Picked> picked;
  for (Move move; (move = selectNextMove(mp, board, pruneQuiets)) != NONE_MOVE;)
    picked.push_back(
        {move, mp->stage, pickedTableOrWinningNoisy(mp), pickedBeforeQuietList(mp), pickedAfterKillers(mp)});
  return picked;
}

std::set<Move> generated(const Board& board, bool quiets) {
  Move moves[MAX_MOVES];
  int count = genAllNoisyMoves(&board, moves);
  if (quiets) count += genAllQuietMoves(&board, moves + count);
  return std::set<Move>(moves, moves + count);
}

class Picker : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    board = boardOf(GetParam());
    thread = pool.prepare(&board);
    resetThreadPool(pool.threads);
    Move legal[MAX_MOVES];
    const int count = genAllLegalMoves(&board, legal);
    for (int i = 0; i < count; i++) (moveIsTactical(&board, legal[i]) ? noisy : quiet).push_back(legal[i]);
  }
  // Two killers (the second a noisy move where there is one) and a counter move, one
  // ply below a knight's move to square 20.
  struct Refutations {
    Move killer1, killer2, counter;
  };
  Refutations setRefutations() {
    const Refutations r = {quiet[1], noisy.empty() ? quiet[2] : noisy.back(), quiet[0]};
    thread->height = 1;
    thread->playedMoves[0] = makeMove(10, 20, NORMAL_MOVE);
    thread->movedPieces[0] = KNIGHT;
    thread->counterMoves[!board.turn][KNIGHT][20] = r.counter;
    thread->killers[1][0] = r.killer1;
    thread->killers[1][1] = r.killer2;
    return r;
  }
  Pool pool{1};
  Board board;
  Thread* thread;
  std::vector<Move> noisy, quiet;
};

// Whatever the table move and refutations, every generated move comes exactly
// once, stages never go back, and each kind of move comes at its own stage.
TEST_P(Picker, OffersEveryMoveOnceInStageOrder) {
  ASSERT_GE(quiet.size(), 3u);
  const Refutations r = setRefutations();
  const Move killer1 = r.killer1, killer2 = r.killer2, counter = r.counter;
  const Move hashMoves[] = {NONE_MOVE, quiet.back(), noisy.empty() ? quiet[2] : noisy[0], killer1,
                            makeMove(getlsb(~(board.colours[WHITE] | board.colours[BLACK])), 0, NORMAL_MOVE)};
  const std::set<Move> all = generated(board, true);

  for (Move hashMove : hashMoves) {
    MovePicker mp;
    initMovePicker(&mp, thread, hashMove);
    ASSERT_EQ(mp.counterMove, counter);
    const std::vector<Picked> picked = drain(&mp, &board, false);
    std::set<Move> seen;
    int lastStage = 0;
    for (const Picked& p : picked) {
      EXPECT_TRUE(seen.insert(p.move).second) << "twice: " << moveText(p.move);
      EXPECT_GE(p.stage, lastStage);
      lastStage = p.stage;
      const bool tactical = moveIsTactical(&board, p.move);
      if (p.move == hashMove) EXPECT_EQ(p.stage, STAGE_GEN_NOISY);
      else if (p.stage == STAGE_WINNING_NOISY) EXPECT_TRUE(tactical && staticExchangeEvaluation(&board, p.move, 0));
      else if (p.stage == STAGE_LOSING_NOISY) EXPECT_TRUE(tactical && !staticExchangeEvaluation(&board, p.move, 0));
      else if (p.stage == STAGE_QUIETS) EXPECT_FALSE(tactical);
      else EXPECT_TRUE(p.stage == STAGE_SECOND_KILLER || p.stage == STAGE_COUNTER || p.stage == STAGE_GEN_QUIET);
    }
    EXPECT_EQ(seen, all);
    EXPECT_EQ(mp.stage, STAGE_FINISHED);

    const auto stageOf = [&](Move move) {
      for (const Picked& p : picked)
        if (p.move == move) return p.stage;
      return -1;
    };
    if (hashMove != killer1) {
      EXPECT_EQ(stageOf(killer1), STAGE_SECOND_KILLER);
    }
    EXPECT_EQ(stageOf(counter), hashMove == counter ? STAGE_GEN_NOISY : STAGE_GEN_QUIET);
    // A noisy killer comes with the good captures when it wins, else in the killer stage.
    if (!noisy.empty() && hashMove != killer2) {
      EXPECT_EQ(stageOf(killer2), staticExchangeEvaluation(&board, killer2, 0) ? STAGE_WINNING_NOISY : STAGE_COUNTER);
    }
  }
}

// The picker's word on where a move came from, against what the move is: the table
// move, a noisy move and its exchange, a killer, the counter move or any other quiet.
TEST_P(Picker, PredicatesTellWhereEachMoveCameFrom) {
  ASSERT_GE(quiet.size(), 3u);
  const Refutations r = setRefutations();
  const Move killer1 = r.killer1, killer2 = r.killer2, counter = r.counter;
  enum Origin { Table, WinningNoisy, Killer, Counter, QuietList, LosingNoisy };
  for (Move hashMove : {NONE_MOVE, quiet.back(), noisy.empty() ? quiet[2] : noisy[0], killer1, counter}) {
    MovePicker mp;
    initMovePicker(&mp, thread, hashMove);
    for (const Picked& p : drain(&mp, &board, false)) {
      const bool tactical = moveIsTactical(&board, p.move), wins = staticExchangeEvaluation(&board, p.move, 0);
      const Origin origin = p.move == hashMove                       ? Table
                            : tactical && wins                       ? WinningNoisy
                            : p.move == killer1 || p.move == killer2 ? Killer
                            : p.move == counter                      ? Counter
                            : tactical                               ? LosingNoisy
                                                                     : QuietList;
      EXPECT_EQ(p.tableOrWinningNoisy, origin <= WinningNoisy) << moveText(p.move);
      EXPECT_EQ(p.beforeQuietList, origin <= Counter) << moveText(p.move);
      EXPECT_EQ(p.afterKillers, origin >= Counter) << moveText(p.move);
    }
  }
}

TEST_P(Picker, PruningQuietsFromTheStartLeavesTableMoveAndNoisyMoves) {
  const Move hashMove = quiet[0];
  thread->killers[0][0] = quiet[1];
  MovePicker mp;
  initMovePicker(&mp, thread, hashMove);
  std::set<Move> expected = generated(board, false);
  expected.insert(hashMove);
  std::set<Move> seen;
  for (const Picked& p : drain(&mp, &board, true)) {
    EXPECT_TRUE(seen.insert(p.move).second);
    EXPECT_TRUE(p.stage == STAGE_GEN_NOISY || p.stage == STAGE_WINNING_NOISY || p.stage == STAGE_LOSING_NOISY);
  }
  EXPECT_EQ(seen, expected);
}

TEST_P(Picker, NoisyPickerOffersOnlyGoodNoisyMovesBestFirst) {
  for (int threshold : {-500, 0, 1, 200}) {
    MovePicker mp;
    initNoisyMovePicker(&mp, thread, threshold);
    std::set<Move> expected;
    for (Move move : generated(board, false))
      if (staticExchangeEvaluation(&board, move, threshold)) expected.insert(move);
    std::set<Move> seen;
    int lastScore = 1 << 30;
    // Its callers always prune quiets.
    for (const Picked& p : drain(&mp, &board, true)) {
      EXPECT_EQ(p.stage, STAGE_WINNING_NOISY);
      EXPECT_TRUE(seen.insert(p.move).second);
      const int score = 64000 + getCaptureHistory(thread, p.move) +
                        (moveType(p.move) == NORMAL_MOVE
                             ? std::array{0, 2400, 2400, 4800, 9600, 0, 0}[pieceType(board.squares[moveTo(p.move)])]
                             : 0);
      EXPECT_LE(score, lastScore);
      lastScore = score;
    }
    EXPECT_EQ(seen, expected) << threshold;
  }
}

TEST_P(Picker, PruningQuietsMidwayStopsKillersCounterAndQuiets) {
  MovePicker mp;
  thread->killers[0][0] = quiet[0];
  initMovePicker(&mp, thread, NONE_MOVE);
  std::set<Move> seen;
  Move move;
  while ((move = selectNextMove(&mp, &board, 0)) != NONE_MOVE && mp.stage <= STAGE_WINNING_NOISY) seen.insert(move);
  ASSERT_EQ(move, quiet[0]);  // the killer comes right after the good noisy moves
  while ((move = selectNextMove(&mp, &board, 1)) != NONE_MOVE) {
    EXPECT_TRUE(moveIsTactical(&board, move)) << moveText(move);
    EXPECT_EQ(mp.stage, STAGE_LOSING_NOISY);
    EXPECT_TRUE(seen.insert(move).second);
  }
  EXPECT_EQ(seen, generated(board, false));
}

// The picker's rule, done the plain way: take the first entry of the highest score and
// move the last entry into its slot. A noisy list stops at the first negative score and
// marks a move that fails its exchange test with -1.
std::vector<Move> inRuleOrder(std::vector<Move> moves, std::vector<int> scores, bool noisy, int threshold,
                              const Board& board) {
  std::vector<Move> order;
  while (!moves.empty()) {
    size_t best = 0;
    for (size_t i = 1; i < moves.size(); i++)
      if (scores[i] > scores[best]) best = i;
    if (noisy && scores[best] < 0) break;
    if (noisy && !staticExchangeEvaluation(&board, moves[best], threshold)) {
      scores[best] = -1;
      continue;
    }
    order.push_back(moves[best]);
    moves[best] = moves.back();
    scores[best] = scores.back();
    moves.pop_back();
    scores.pop_back();
  }
  return order;
}

// Histories of a few levels only, so that most scores are shared by several moves and
// the order among equal scores is put to the test.
TEST_P(Picker, OrdersEqualScoresByTheSwapRule) {
  const int turn = board.turn;
  for (int from = 0; from < 64; from++)
    for (int to = 0; to < 64; to++) thread->history[turn][from][to] = int16_t(((from * 7 + to * 3) % 5 - 2) * 100);
  for (int piece = 0; piece < 6; piece++)
    for (int to = 0; to < 64; to++) {
      thread->contHistory[0][KNIGHT][20][piece][to] = int16_t((piece + to) % 3 * 100);
      thread->contHistory[1][PAWN][28][piece][to] = int16_t((to % 2) * -100);
      for (int captured = 0; captured < 5; captured++)
        thread->captureHistory[piece][to][captured] = int16_t((piece * 5 + to + captured) % 3 * 2400);
    }
  thread->height = 2;
  thread->playedMoves[0] = makeMove(12, 28, NORMAL_MOVE);
  thread->movedPieces[0] = PAWN;
  thread->playedMoves[1] = makeMove(6, 20, NORMAL_MOVE);
  thread->movedPieces[1] = KNIGHT;

  Move moves[MAX_MOVES];
  const int noisyCount = genAllNoisyMoves(&board, moves);
  const int quietCount = genAllQuietMoves(&board, moves + noisyCount);
  std::vector<Move> noisyMoves(moves, moves + noisyCount),
      quietMoves(moves + noisyCount, moves + noisyCount + quietCount);
  std::vector<int> noisyScores, quietScores;
  for (Move m : noisyMoves) {
    const bool plain = moveType(m) == NORMAL_MOVE;
    const int captured = plain ? pieceType(board.squares[moveTo(m)]) : PAWN;
    const bool queening = moveType(m) == PROMOTION_MOVE && movePromoType(m) == QUEEN;
    noisyScores.push_back(64000 + std::array{0, 2400, 2400, 4800, 9600}[captured] + (queening ? 64000 : 0) +
                          thread->captureHistory[pieceType(board.squares[moveFrom(m)])][moveTo(m)][captured]);
  }
  for (Move m : quietMoves) {
    const int piece = pieceType(board.squares[moveFrom(m)]), to = moveTo(m);
    quietScores.push_back(thread->history[turn][moveFrom(m)][to] + thread->contHistory[0][KNIGHT][20][piece][to] +
                          thread->contHistory[1][PAWN][28][piece][to]);
  }
  std::vector<Move> expected = inRuleOrder(noisyMoves, noisyScores, true, 0, board);
  const std::vector<Move> quietOrder = inRuleOrder(quietMoves, quietScores, false, 0, board);
  expected.insert(expected.end(), quietOrder.begin(), quietOrder.end());
  ASSERT_GE(quietOrder.size(), 5u);

  MovePicker mp;
  initMovePicker(&mp, thread, NONE_MOVE);
  std::vector<Move> picked;
  for (const Picked& p : drain(&mp, &board, false))
    if (p.stage == STAGE_WINNING_NOISY || p.stage == STAGE_QUIETS) picked.push_back(p.move);
  EXPECT_EQ(picked, expected);
}

INSTANTIATE_TEST_SUITE_P(Positions, Picker,
                         ::testing::Values("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                                           "4k3/1P6/8/3pP3/8/8/6p1/4K2R w K d6 0 1",
                                           "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                                           "rnbqkb1r/ppp1pppp/5n2/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 3",
                                           "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));

TEST(History, UpdateFollowsTheRuleAndStaysBounded) {
  Board board = boardOf("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  Pool pool(1);
  Thread* thread = pool.prepare(&board);
  resetThreadPool(pool.threads);
  Move quiets[] = {findMove(board, "d2d3"), findMove(board, "b1c3"), findMove(board, "e1g1")};
  Move noisy[] = {findMove(board, "c4f7"), findMove(board, "f3e5")};
  const Move previous = makeMove(52, 36, NORMAL_MOVE);  // ... e7e5 one ply back
  thread->height = 1;
  thread->playedMoves[0] = previous;
  thread->movedPieces[0] = PAWN;
  const auto butterfly = [&](Move m) { return int(thread->history[WHITE][moveFrom(m)][moveTo(m)]); };
  const auto counterEntry = [&](Move m) {
    return int(thread->contHistory[0][PAWN][36][pieceType(board.squares[moveFrom(m)])][moveTo(m)]);
  };

  // The node's picker, set up before the updates: its histories must still read them.
  MovePicker mp;
  initMovePicker(&mp, thread, NONE_MOVE);

  // depth 3, bonus 9: the best quiet gets +288, the others -288, in each table.
  updateHistoryHeuristics(thread, quiets, 3, 3);
  updateCaptureHistories(thread, quiets[2], noisy, 2, 3);
  EXPECT_EQ(butterfly(quiets[2]), 288);
  EXPECT_EQ(butterfly(quiets[0]), -288);
  EXPECT_EQ(counterEntry(quiets[2]), 288);
  EXPECT_EQ(counterEntry(quiets[1]), -288);
  EXPECT_EQ(thread->killers[1][0], quiets[2]);
  EXPECT_EQ(thread->counterMoves[BLACK][PAWN][36], quiets[2]);
  EXPECT_EQ(getCaptureHistory(thread, noisy[0]), -288);
  EXPECT_EQ(getCaptureHistory(thread, noisy[1]), -288);
  int hist, counterHist, followupHist;
  getHistory(&mp, quiets[2], &hist, &counterHist, &followupHist);
  EXPECT_EQ(hist, 576);
  EXPECT_EQ(counterHist, 288);
  EXPECT_EQ(followupHist, 0);  // no move two plies back

  // One quiet move at low depth moves only the killer and counter move.
  updateHistoryHeuristics(thread, quiets, 1, 3);
  EXPECT_EQ(butterfly(quiets[0]), -288);
  EXPECT_EQ(thread->killers[1][0], quiets[0]);
  EXPECT_EQ(thread->killers[1][1], quiets[2]);

  // Deep cutoffs (bonus capped at 400) drive the entries to exactly +-16384, never past.
  for (int i = 0; i < 200; i++) {
    updateHistoryHeuristics(thread, quiets, 3, 20 + i);
    updateCaptureHistories(thread, noisy[1], noisy, 2, 25);
    for (Move m : quiets) {
      EXPECT_LE(std::abs(butterfly(m)), 16384);
      EXPECT_LE(std::abs(counterEntry(m)), 16384);
    }
  }
  EXPECT_EQ(butterfly(quiets[2]), 16384);
  EXPECT_EQ(butterfly(quiets[0]), -16384);
  EXPECT_EQ(getCaptureHistory(thread, noisy[1]), 16384);
  EXPECT_EQ(getCaptureHistory(thread, noisy[0]), -16384);
  // A killer already in slot 0 is not duplicated.
  EXPECT_NE(thread->killers[1][1], thread->killers[1][0]);
}

TEST(History, QueenPromotionsScoreAboveEveryCapture) {
  Board board = boardOf("r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
  Pool pool(1);
  Thread* thread = pool.prepare(&board);
  resetThreadPool(pool.threads);
  EXPECT_EQ(getCaptureHistory(thread, findMove(board, "b7b8q")), 64000);
  EXPECT_EQ(getCaptureHistory(thread, findMove(board, "b7a8q")), 64000);
  EXPECT_EQ(getCaptureHistory(thread, findMove(board, "b7b8n")), 0);
}

}  // namespace
