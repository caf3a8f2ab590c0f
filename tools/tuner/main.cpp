// Texel-style tuning of the open piece-square, shelter and storm values:
//   tuner [--data FILE] [--threads N] [--limit LINES] [--iterations N] [--rate R]
//         [--lambdas 1,0.75,0.5,0.25,0] [--out DIR]
// Fits the sigmoid scales, tunes once per blend, keeps the blend whose values
// predict the held-out games' results best, and writes the generated sources to DIR.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tuning.h"

namespace {

struct Settings {
  std::string data = "../shared/data/selfplay-1.txt.xz";
  std::string out;
  int threads = 6;
  uint64_t limit = UINT64_MAX;
  AdamSettings adam = {600, 1.0};
  std::vector<double> lambdas = {1.0, 0.75, 0.5, 0.25, 0.0};
};

bool parseSettings(int argc, char** argv, Settings* s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--data") s->data = value;
    else if (key == "--out") s->out = value;
    else if (key == "--threads") s->threads = std::max(1, std::atoi(value.c_str()));
    else if (key == "--limit") s->limit = std::strtoull(value.c_str(), nullptr, 10);
    else if (key == "--iterations") s->adam.iterations = std::atoi(value.c_str());
    else if (key == "--rate") s->adam.rate = std::atof(value.c_str());
    else if (key == "--lambdas") {
      s->lambdas.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');) s->lambdas.push_back(std::atof(item.c_str()));
    } else return false;
  }
  return argc % 2 == 1 && !s->lambdas.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parseSettings(argc, argv, &settings)) {
    std::fprintf(stderr, "usage: tuner [--data FILE] [--threads N] [--limit LINES] [--iterations N] [--rate R] "
                         "[--lambdas L1,L2,...] [--out DIR]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  initEngineTables();

  Dataset train, valid;
  const LoadReport report = loadDatasets(settings.data, settings.threads, settings.limit, &train, &valid);
  std::printf("lines %llu, kept %llu (train %zu, validation %zu), not quiet %llu, unreadable %llu, "
              "evaluation mismatches %llu, %.1f s\n",
              (unsigned long long)report.lines, (unsigned long long)report.kept, train.samples.size(),
              valid.samples.size(), (unsigned long long)report.notQuiet, (unsigned long long)report.unreadable,
              (unsigned long long)report.mismatches, seconds(start));
  if (train.samples.empty() || valid.samples.empty() || report.mismatches) return 1;

  Values hand;
  engineValues(&hand);
  const double kScore = fitScale(1e-4, 0.05, [&](double k) { return scoreLoss(train, k); });
  const double k = fitScale(1e-4, 0.05, [&](double kk) {
    return tunerLoss(valid, hand, {kk, kScore, 1.0}, settings.threads, nullptr);
  });
  auto validationLosses = [&](const Values& values, double* result, double* score) {
    *result = tunerLoss(valid, values, {k, kScore, 1.0}, settings.threads, nullptr);
    *score = tunerLoss(valid, values, {k, kScore, 0.0}, settings.threads, nullptr);
  };
  double handResult, handScore;
  validationLosses(hand, &handResult, &handScore);
  std::printf("kScore %.6f (score-vs-result loss %.6f), k %.6f\n", kScore, scoreLoss(valid, kScore), k);
  std::printf("hand-set: validation loss vs result %.6f, vs score %.6f\n", handResult, handScore);

  Values best = hand;
  double bestResult = handResult, bestLambda = -1;
  for (double lambda : settings.lambdas) {
    Values values;
    values = hand;
    adamTune(train, {k, kScore, lambda}, settings.adam, settings.threads, &values, [&](int it, double loss) {
      if (it % 250 == 0 || it == 1)
        std::printf("  lambda %.2f iteration %d train loss %.6f (%.0f s)\n", lambda, it, loss, seconds(start));
      std::fflush(stdout);
    });
    for (int slot = 0; slot < TUNED_SLOTS; slot++) {
      values.mg[slot] = std::round(values.mg[slot]);
      values.eg[slot] = std::round(values.eg[slot]);
    }
    double result, score;
    validationLosses(values, &result, &score);
    std::printf("lambda %.2f: validation loss vs result %.6f, vs score %.6f\n", lambda, result, score);
    if (result < bestResult) best = values, bestResult = result, bestLambda = lambda;
  }
  std::printf("chosen lambda %.2f: validation loss vs result %.6f (hand-set %.6f), %.0f s\n", bestLambda,
              bestResult, handResult, seconds(start));
  if (!settings.out.empty() && !writeTunedSources(settings.out, best)) return 1;
  return 0;
}
