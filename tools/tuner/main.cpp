// Texel-style tuning of the open piece-square, shelter and storm values:
//   tuner --data FILE[,FILE...] [--twins 0|1] [--threads N] [--limit LINES] [--iterations N]
//         [--prior-iterations N] [--rate R] [--lambdas 1,0.5,...] [--weights 0,1e-7,...]
//         [--min-counts 0,1000,...] [--out DIR]
//   tuner --grids      (prints the compiled tables as boards, White's view)
//   tuner --flip FILE  (prints the colour-flipped twin of every FEN or labelled line)
// Fits the sigmoid scales, then a smooth prior per blend, then the entries pulled toward
// that prior for each penalty weight and count threshold; keeps the choice whose values
// predict the held-out games' results best, and writes the generated sources to DIR.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "flip.h"
#include "grids.h"
#include "tuning.h"

namespace {

// Each combination of lambda, count threshold and weight is a separate fit, so the defaults give 1
// * 2 * 3 = 6 fits of the entries and one prior. Longer lists multiply the running time.
struct Settings {
  DataSettings data;
  std::string out;
  int iterations = 600, priorIterations = 400;
  double rate = 1.0;
  std::vector<double> lambdas = {0.25};
  std::vector<double> weights = {0, 1e-9, 1e-8};
  std::vector<double> minCounts = {1000, 4000};
};

// The error text doubles as the outcome: parsing succeeds only if it is still empty at the end. A
// missing --data shows up as an empty file list, so it is checked after the arguments are read.
bool parseSettings(int argc, char** argv, Settings* s, std::string* error) {
  const std::vector<ToolOption> own = {
      textOption("--out", &s->out),
      numberOption("--iterations", 0, 1e7, &s->iterations),
      numberOption("--prior-iterations", 0, 1e7, &s->priorIterations),
      numberOption("--rate", 0, 1e3, &s->rate),
      numberListOption("--lambdas", 0, 1, &s->lambdas),
      numberListOption("--weights", 0, 1e3, &s->weights),
      numberListOption("--min-counts", 0, 1e15, &s->minCounts),
  };
  if (!parseToolArguments(argc, argv, withDataOptions(&s->data, own), error)) return false;
  if (s->data.files.empty()) *error = "--data is required";
  return error->empty();
}

// A bar in the line decides between a bare FEN and a labelled line. A labelled line that flipLine
// rejects comes out as an empty line, while blank input lines are skipped. The return value
// becomes the exit status.
int printTwins(const char* path) {
  std::ifstream in(path);
  if (!in) return 1;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) std::cout << (line.find('|') == std::string::npos ? flipFen(line) : flipLine(line)) << "\n";
  return 0;
}

// The engine's tables hold integers, so values are rounded before they are validated; the loss
// that decides the choice is then the loss of the values actually written.
void roundValues(Values* values) {
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    values->mg[slot] = std::round(values->mg[slot]);
    values->eg[slot] = std::round(values->eg[slot]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The two printing modes are handled before parseSettings, which would refuse them for lack of
  // --data.
  if (argc == 2 && std::strcmp(argv[1], "--grids") == 0) {
    initEngineTables();
    printGrids(stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--flip") == 0) return printTwins(argv[2]);
  Settings settings;
  std::string error;
  if (!parseSettings(argc, argv, &settings, &error)) {
    std::fprintf(stderr,
                 "%s\nusage: tuner --data FILE[,FILE...] [--twins 0|1] [--threads N] [--limit LINES] "
                 "[--iterations N] [--prior-iterations N] [--rate R] [--lambdas L1,L2,...] "
                 "[--weights W1,W2,...] [--min-counts C1,C2,...] [--out DIR] | --grids | --flip FILE\n",
                 error.c_str());
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  // Must come before loading, which already evaluates every position it keeps.
  initEngineTables();

  Dataset train, valid;
  const LoadReport report = loadDatasets(settings.data, &train, &valid);
  std::printf(
      "lines %llu, kept %llu (train %zu, validation %zu), not quiet %llu, unreadable %llu, "
      "evaluation mismatches %llu, %.1f s\n",
      (unsigned long long)report.lines, (unsigned long long)report.kept, train.samples.size(), valid.samples.size(),
      (unsigned long long)report.notQuiet, (unsigned long long)report.unreadable, (unsigned long long)report.mismatches,
      seconds(start));
  // A mismatch means the blend model disagrees with the engine on some position, and a fit would
  // then optimise a different function from the one the engine plays with.
  if (train.samples.empty() || valid.samples.empty() || report.mismatches) return 1;

  Values compiled;
  engineValues(&compiled);
  // The callback scores a candidate pair of scales by the compiled values' loss on the validation
  // set, against the game results alone (lambda 1).
  const Scales scales = fitScales(train, [&](double k, double kScore) {
    return tunerLoss(valid, compiled, {k, kScore, 1.0}, settings.data.threads, nullptr);
  });
  const double k = scales.k, kScore = scales.kScore;
  // Lambda 1 makes the target the game result and lambda 0 makes it the sigmoid of the score.
  // Measuring both ends keeps fits made with different lambdas comparable.
  auto validationLosses = [&](const Values& values, double* result, double* score) {
    *result = tunerLoss(valid, values, {k, kScore, 1.0}, settings.data.threads, nullptr);
    *score = tunerLoss(valid, values, {k, kScore, 0.0}, settings.data.threads, nullptr);
  };
  double compiledResult, compiledScore;
  validationLosses(compiled, &compiledResult, &compiledScore);
  std::printf("kScore %.6f (score-vs-result loss %.6f), k %.6f\n", kScore, scoreLoss(valid, kScore), k);
  std::printf("compiled: validation loss vs result %.6f, vs score %.6f\n", compiledResult, compiledScore);
  // Depends on the training set alone, so one copy serves every penalty below.
  const Values evidence = slotEvidence(train);
  auto progress = [&](const char* what, int it, double loss) {
    if (it % 200 == 0 || it == 1)
      std::printf("  %s iteration %d train loss %.6f (%.0f s)\n", what, it, loss, seconds(start));
    std::fflush(stdout);
  };

  // The compiled values are the first candidate, so they win unless some fit does better on the
  // validation set.
  Values best = compiled;
  double bestResult = compiledResult;
  std::string bestChoice = "compiled values";
  for (double lambda : settings.lambdas) {
    const Objective objective = {k, kScore, lambda};
    // Lambda changes the target, so each one needs its own prior. The prior's own losses are
    // printed for comparison, but it is never a candidate for best.
    Values prior = fitPrior(train, objective, {settings.priorIterations, settings.rate}, settings.data.threads,
                            compiled, [&](int it, double loss) { progress("prior", it, loss); });
    roundValues(&prior);
    double result, score;
    validationLosses(prior, &result, &score);
    std::printf("lambda %.2f prior alone: validation loss vs result %.6f, vs score %.6f\n", lambda, result, score);
    for (double minCount : settings.minCounts)
      for (double weight : settings.weights) {
        const Penalty penalty = {prior, weight, evidence, minCount};
        Values values = adamTune(train, objective, {settings.iterations, settings.rate}, penalty, settings.data.threads,
                                 [&](int it, double loss) { progress("entries", it, loss); });
        roundValues(&values);
        validationLosses(values, &result, &score);
        char choice[96];
        std::snprintf(choice, sizeof choice, "lambda %.2f, min count %.0f, weight %.1e", lambda, minCount, weight);
        std::printf("%s: validation loss vs result %.6f, vs score %.6f\n", choice, result, score);
        // Only the loss against results decides; the loss against the score is just reported. The
        // comparison is strict, so a tie keeps the earlier choice.
        if (result < bestResult) best = values, bestResult = result, bestChoice = choice;
      }
  }
  std::printf("chosen %s: validation loss vs result %.6f (compiled %.6f), %.0f s\n", bestChoice.c_str(), bestResult,
              compiledResult, seconds(start));
  // Without --out the run only reports. With it, the sources are written even when the compiled
  // values were chosen.
  if (!settings.out.empty() && !writeTunedSources(settings.out, best)) return 1;
  return 0;
}
