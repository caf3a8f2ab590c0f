/*
 * Checks the table tuner: its samples, its slots, its loss gradient and its final step. A slot is
 * one table entry with a midgame and an endgame half, numbered with the piece-square entries
 * first, then shelter and storm from SHELTER_BASE on. The trace tests rebuild engine scores from
 * slot counts, which justifies the linear model that the loss and gradient tests then use. The
 * penalty tests add a pull towards a prior and an evidence threshold, and end with a run of
 * adamTune that has to respect both.
 */
#include <cmath>

#include "eval/evaluate.h"
#include "model.h"
#include "tools_support.h"
#include "tuning.h"

namespace {

class TunerTest : public ToolTest {};

TEST_F(TunerTest, SamplesReproduceTheEngineEvaluation) {
  const Dataset data = samplesOf(QuietPositions);
  ASSERT_EQ(data.samples.size(), QuietPositions.size());
  // With the engine's own table values the model has nothing left to approximate, so the blended
  // score must equal the engine's exactly.
  Values values;
  engineValues(&values);
  for (size_t n = 0; n < data.samples.size(); n++) {
    Board* board = setup(QuietPositions[n]);
    double mg, eg;
    sampleHalves(data, data.samples[n], values, &mg, &eg);
    EXPECT_EQ(blendExact(data.samples[n], static_cast<int>(mg), static_cast<int>(eg)),
              evaluateBoardUncached(thread, board))
        << QuietPositions[n];
  }
}

TEST_F(TunerTest, PositionsWithAWinningCaptureAreNotQuiet) {
  Dataset data;
  bool matches;
  EXPECT_FALSE(makeSample(thread, "rnb1kbnr/pppp1ppp/8/4p1q1/3P4/8/PPP1PPPP/RNBQKBNR w KQkq - 0 3", 0.5f, 0, &data,
                          &matches));  // the bishop takes the queen on g5
  EXPECT_FALSE(makeSample(thread, "4k3/8/8/8/8/8/4q3/4K3 w - - 0 1", 0.5f, 0, &data, &matches));  // in check
  // A rejected position must leave the data set untouched, not just return false.
  EXPECT_TRUE(data.samples.empty());
}

TEST_F(TunerTest, PieceTraceSumsToThePsqtScore) {
  // Indexed by piece type, in the order PAWN to KING that the loop below relies on.
  const int values[6] = {PawnValue, KnightValue, BishopValue, RookValue, QueenValue, KingValue};
  for (const char* fen : QuietPositions) {
    Board* board = setup(fen);
    int counts[TUNED_SLOTS];
    traceSlots(board, counts);
    int sum = 0;
    // Counts are signed, White's uses minus Black's. Slot values hold only the square bonus, so
    // material is added separately below: a side with one extra knight contributes one
    // KnightValue.
    for (int slot = 0; slot < SHELTER_BASE; slot++) sum += counts[slot] * slotValue(slot);
    for (int type = PAWN; type <= KING; type++)
      sum += values[type] * (popcount(board->pieces[type] & board->colours[WHITE]) -
                             popcount(board->pieces[type] & board->colours[BLACK]));
    EXPECT_EQ(sum, board->psqtScore) << fen;
  }
}

// With each king on a file that holds a pawn the file-proximity terms cancel, so
// the king-pawn terms reduce to the shelter and storm entries alone.
TEST_F(TunerTest, ShelterAndStormTraceMatchesTheKingPawnTerms) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 b - - 4 10",
      "2kr3r/ppp1q3/2n1b1pp/8/2B5/2N2Q2/PPP2PPP/2KR3R w - - 0 18",
      "6k1/6p1/5p1p/4P3/1p6/1K6/P7/8 w - - 0 45",
      "7k/6pp/8/6P1/8/1p6/1P5P/1K6 b - - 0 40",
      "8/8/2k5/2p5/2P5/6p1/6P1/6K1 w - - 0 50",
  };
  for (const char* fen : fens) {
    Board* board = setup(fen);
    EvalInfo ei;
    // Must run before the checks and the evaluation, which take the king squares from ei.
    initEvalInfo(thread, board, &ei);
    // A precondition of the comparison: any distance would bring in a term that has no slot, and
    // the sums would differ for a reason unrelated to the trace.
    ASSERT_EQ(kingPawnFileDistance(board->pieces[PAWN], ei.kingSquare[WHITE]), 0) << fen;
    ASSERT_EQ(kingPawnFileDistance(board->pieces[PAWN], ei.kingSquare[BLACK]), 0) << fen;
    const int expected = evaluateKingsPawns(&ei, board, WHITE) - evaluateKingsPawns(&ei, board, BLACK);
    int counts[TUNED_SLOTS];
    traceSlots(board, counts);
    int sum = 0;
    for (int slot = SHELTER_BASE; slot < TUNED_SLOTS; slot++) sum += counts[slot] * slotValue(slot);
    EXPECT_EQ(sum, expected) << fen;
  }
}

TEST_F(TunerTest, FixedEntriesAreTheOnesGivenByHand) {
  // Squares count from a1 along the ranks, so file + 8 * rank gives 8 for a2 and 55 for h7, both
  // counted from zero.
  auto open = [](int type, int sq) { return slotIsOpen(type * 64 + sq); };
  EXPECT_FALSE(open(PAWN, 8));   // a2
  EXPECT_TRUE(open(PAWN, 16));   // a3
  EXPECT_FALSE(open(PAWN, 55));  // h7
  EXPECT_FALSE(open(KNIGHT, 63));
  EXPECT_TRUE(open(KNIGHT, 8));
  EXPECT_FALSE(open(BISHOP, 0));
  EXPECT_FALSE(open(QUEEN, 56));
  EXPECT_TRUE(open(ROOK, 1));
  EXPECT_FALSE(open(KING, 4));
  EXPECT_TRUE(open(KING, 12));
  // Two tables of 8 files by 8 distances: shelter(1, 2, 1) is entry 64 + 16 + 1 = 81 after
  // SHELTER_BASE.
  auto shelter = [](int same, int file, int d) { return slotIsOpen(SHELTER_BASE + same * 64 + file * 8 + d); };
  // Two tables of 4 rows by 8 distances: storm(1, 3, 6) is entry 32 + 24 + 6 = 62 after
  // STORM_BASE.
  auto storm = [](int blocked, int m, int d) { return slotIsOpen(STORM_BASE + blocked * 32 + m * 8 + d); };
  EXPECT_FALSE(shelter(0, 0, 3));
  EXPECT_TRUE(shelter(0, 1, 3));
  EXPECT_FALSE(shelter(1, 6, 2));
  EXPECT_FALSE(shelter(1, 7, 5));
  EXPECT_FALSE(shelter(1, 2, 0));
  EXPECT_TRUE(shelter(1, 2, 1));
  EXPECT_FALSE(storm(0, 0, 1));
  EXPECT_TRUE(storm(0, 1, 1));
  EXPECT_FALSE(storm(1, 3, 6));
  EXPECT_FALSE(storm(1, 1, 0));
  EXPECT_TRUE(storm(1, 1, 1));
  int openSlots = 0;
  for (int slot = 0; slot < TUNED_SLOTS; slot++) openSlots += slotIsOpen(slot);
  // The total, 457, also catches a change to an entry that is not probed above.
  EXPECT_EQ(openSlots, 32 + 48 + 62 * 3 + 48 + 98 + 45);
}

TEST_F(TunerTest, GradientMatchesFiniteDifferences) {
  const Dataset data = samplesOf(QuietPositions);
  Values values;
  engineValues(&values);
  // Off the integer grid, so that no step lands on a kink of the blend.
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    values.mg[slot] += 0.37 * std::sin(slot);
    values.eg[slot] += 0.41 * std::cos(slot);
  }
  const Objective objective = {0.006, 0.01, 0.5};
  Values gradient;
  // This gradient has the same scale as the loss, so the slopes below need no factor for the
  // number of samples.
  tunerLoss(data, values, objective, 2, &gradient);

  int checked = 0;
  constexpr double H = 1e-3;
  // Walking the features limits the check to slots that some sample uses. A slot may come up more
  // than once, which is harmless because each value is restored.
  for (const Feature& f : data.features) {
    for (double* half : {&values.mg[f.slot], &values.eg[f.slot]}) {
      const double saved = *half;
      *half = saved + H;
      const double up = tunerLoss(data, values, objective, 1, nullptr);
      *half = saved - H;
      const double down = tunerLoss(data, values, objective, 1, nullptr);
      *half = saved;
      // The pointer tells which half is being nudged, and so which half of the gradient belongs to
      // it.
      const double analytic = half == &values.mg[f.slot] ? gradient.mg[f.slot] : gradient.eg[f.slot];
      // Mostly a relative tolerance: a slope of 0.01 may be off by about 1e-7, and the 1e-9 covers
      // slopes near zero.
      EXPECT_NEAR(analytic, (up - down) / (2 * H), 1e-9 + 1e-5 * std::abs(analytic)) << "slot " << f.slot;
      checked += analytic != 0;
    }
  }
  EXPECT_GT(checked, 40);
}

}  // namespace

namespace {

class PenaltyTest : public ToolTest {};

TEST_F(PenaltyTest, RegularisedGradientMatchesFiniteDifferences) {
  const Dataset data = samplesOf(QuietPositions);
  Values values;
  engineValues(&values);
  // The prior starts as the engine values, with no evidence recorded and a threshold of zero.
  // Since zero evidence meets that threshold, no open half is held back and the pull shows in the
  // gradient.
  Penalty penalty = {values, 3e-4, Values{}, 0.0};
  // The prior and the values apart, both off the integer grid.
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    penalty.prior.mg[slot] += 5.0 * std::sin(3.0 * slot);
    penalty.prior.eg[slot] -= 4.0 * std::cos(2.0 * slot);
    values.mg[slot] += 0.37 * std::sin(slot);
    values.eg[slot] += 0.41 * std::cos(slot);
  }
  const Objective objective = {0.006, 0.01, 0.5};
  Values gradient;
  const double loss = regularisedLoss(data, values, objective, penalty, 2, &gradient);
  EXPECT_GT(penaltyLoss(penalty, values, nullptr), 0.1 * loss);  // the penalty weighs in

  int checked = 0, penaltyOnly = 0;
  constexpr double H = 1e-3;
  // A stride of 7 shares no factor with the row length of 8, so the picks move across the files:
  // slots 0, 7, 14 and 21 lie on files 0, 7, 6 and 5.
  for (int slot = 0; slot < TUNED_SLOTS; slot += 7) {
    for (double* half : {&values.mg[slot], &values.eg[slot]}) {
      const double saved = *half;
      *half = saved + H;
      const double up = regularisedLoss(data, values, objective, penalty, 1, nullptr);
      *half = saved - H;
      const double down = regularisedLoss(data, values, objective, penalty, 1, nullptr);
      *half = saved;
      const double analytic = half == &values.mg[slot] ? gradient.mg[slot] : gradient.eg[slot];
      EXPECT_NEAR(analytic, (up - down) / (2 * H), 1e-9 + 1e-5 * std::abs(analytic)) << "slot " << slot;
      checked++;
      penaltyOnly += slotIsOpen(slot) && analytic != 0;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(penaltyOnly, 50);  // open slots that no sample touches still feel the pull
}

// Open entries follow the prior's basis; fixed entries keep their values.
TEST_F(PenaltyTest, PriorAddsAValueByFileToAValueByRankOrDistance) {
  Values compiled;
  engineValues(&compiled);
  // Each row has eight coefficients by file, then eight by rank or distance. Rows 0 to 5 are piece
  // types and row 6 is the shelter table away from the king's file. The braces zero the rest, so
  // only the terms set here contribute.
  PriorCoefficients c{};
  c.mg[KNIGHT][1] = 5.0;       // b-file
  c.mg[KNIGHT][8 + 2] = 7.0;   // third rank
  c.eg[KNIGHT][8 + 6] = -3.0;  // seventh rank
  c.mg[6][2] = 2.0;            // shelter away from the king's file: c-file
  c.mg[6][8 + 3] = 11.0;       //   and distance 3
  const Values prior = priorValues(c, compiled);
  // Square 17 is file 1 and rank index 2, so the two terms add up: 5 + 7 = 12. The squares after
  // it meet only one of them.
  EXPECT_DOUBLE_EQ(prior.mg[KNIGHT * 64 + 17], 12.0);  // b3
  EXPECT_DOUBLE_EQ(prior.mg[KNIGHT * 64 + 23], 7.0);   // h3
  EXPECT_DOUBLE_EQ(prior.mg[KNIGHT * 64 + 25], 5.0);   // b4
  EXPECT_DOUBLE_EQ(prior.eg[KNIGHT * 64 + 52], -3.0);  // e7
  // The midgame coefficients for this file and rank must not leak into the endgame half.
  EXPECT_DOUBLE_EQ(prior.eg[KNIGHT * 64 + 17], 0.0);
  // Starts at 1 because the entries of file 0 in this table are fixed and keep their compiled
  // values. At distance 3 the c-file gets 11 + 2 = 13.
  for (int file = 1; file < 8; file++) {
    EXPECT_DOUBLE_EQ(prior.mg[SHELTER_BASE + file * 8 + 3], 11.0 + (file == 2 ? 2.0 : 0.0)) << file;
    EXPECT_DOUBLE_EQ(prior.mg[SHELTER_BASE + file * 8 + 4], file == 2 ? 2.0 : 0.0) << file;
  }
  int fixed = 0;
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    // What remains are fixed entries, which must come through unchanged even where a coefficient
    // for their file or rank is set.
    if (slotIsOpen(slot)) continue;
    EXPECT_EQ(prior.mg[slot], compiled.mg[slot]) << slot;
    EXPECT_EQ(prior.eg[slot], compiled.eg[slot]) << slot;
    fixed++;
  }
  EXPECT_GT(fixed, 0);
}

// Halves with too little evidence stay on the prior, fixed entries on their values; the rest move.
TEST_F(PenaltyTest, TunerMovesOnlyTheHalvesWithEnoughEvidence) {
  const Dataset data = samplesOf(QuietPositions);
  Values compiled;
  engineValues(&compiled);
  const Values evidence = slotEvidence(data);
  // Recomputed from the boards: each position that uses a slot adds its phase share.
  Values expected{};
  for (const char* fen : QuietPositions) {
    Board* board = setup(fen);
    // The starting position gives 8 + 2 * 4 + 4 * 2 = 24, a full midgame share and no endgame
    // share. With one rook each the phase is 4, so the shares are 4/24 and 20/24.
    const int phase = popcount(board->pieces[KNIGHT] | board->pieces[BISHOP]) + 2 * popcount(board->pieces[ROOK]) +
                      4 * popcount(board->pieces[QUEEN]);
    int counts[TUNED_SLOTS];
    traceSlots(board, counts);
    // A position adds its share once however large the count is, and adds nothing where the uses
    // of both sides cancel to zero.
    for (int slot = 0; slot < TUNED_SLOTS; slot++)
      if (counts[slot] && slotIsOpen(slot)) expected.mg[slot] += phase / 24.0, expected.eg[slot] += (24 - phase) / 24.0;
  }
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    EXPECT_NEAR(evidence.mg[slot], expected.mg[slot], 1e-12) << slot;
    EXPECT_NEAR(evidence.eg[slot], expected.eg[slot], 1e-12) << slot;
  }
  // The prior equals the compiled values, so a half that is not tuned can be recognised by
  // comparing it with them.
  const Penalty penalty = {compiled, 1e-6, evidence, 1.0};
  const Values tuned = adamTune(data, {0.006, 0.01, 0.5}, {20, 1.0}, penalty, 1, [](int, double) {});

  int movable = 0, moved = 0, held = 0;
  for (int slot = 0; slot < TUNED_SLOTS; slot++)
    for (int half = 0; half < 2; half++) {
      const double e = half ? evidence.eg[slot] : evidence.mg[slot];
      const double before = half ? compiled.eg[slot] : compiled.mg[slot],
                   after = half ? tuned.eg[slot] : tuned.mg[slot];
      // The halves of a slot are judged separately. If only two positions with phase 4 use it, the
      // endgame half has 40/24, about 1.67, and may move, while the midgame half has 8/24, about
      // 0.33, and stays.
      if (slotIsOpen(slot) && e >= penalty.minEvidence) {
        movable++;
        moved += after != before;
        continue;
      }
      // Exact equality, because a half below the threshold must not take even a tiny step.
      EXPECT_EQ(after, before) << slot << " " << half;
      held += slotIsOpen(slot) && e > 0;
    }
  EXPECT_GT(movable, 5);
  EXPECT_GT(moved, movable / 2);  // a half whose slope is zero here (a clamped blend) may stay
  EXPECT_GT(held, 10);            // used, but with too little weight
}

}  // namespace
