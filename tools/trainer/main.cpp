// Trains the pawn-king network on the evaluation as compiled, network left out:
//   trainer --data FILE[,FILE...] [--twins 0|1] [--threads N] [--limit LINES] [--epochs N] [--batch N]
//           [--rate1 R] [--rate2 R] [--decay D] [--seed N] [--symmetric 0|1] [--lambda L] [--init FILE]
//           [--out FILE]
// --init starts from a network in the same form instead of random weights; with --epochs 0 the trainer
// only reports that network's validation losses. FILE receives the 34 weight strings, one per line
// (tools/pkweights turns them into source).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "arguments.h"
#include "pktrain.h"
#include "tuning.h"

namespace {

struct Settings {
  DataSettings data;
  std::string out, init;
  double lambda = 0.25;  // the blend the tuner chose
  TrainSettings train = {60, 16384, 1e-3, 2e-2, 1.0, 1, true};
};

bool parseSettings(int argc, char** argv, Settings* s, std::string* error) {
  const std::vector<ToolOption> own = {
      textOption("--out", &s->out),
      textOption("--init", &s->init),
      numberOption("--lambda", 0, 1, &s->lambda),
      numberOption("--epochs", 0, 1e6, &s->train.epochs),
      numberOption("--batch", 1, 1e9, &s->train.batch),
      numberOption("--rate1", 0, 1e3, &s->train.rate1),
      numberOption("--rate2", 0, 1e3, &s->train.rate2),
      numberOption("--decay", 0, 1e6, &s->train.decay),
      switchOption("--symmetric", &s->train.symmetric),
      numberOption("--seed", 0, 1e15, &s->train.seed),
  };
  if (!parseToolArguments(argc, argv, withDataOptions(&s->data, own), error)) return false;
  if (s->data.files.empty()) *error = "--data is required";
  return error->empty();
}

// The 34 weight strings of a file, one per line, parsed as the engine parses its own.
bool readPK(const std::string& path, PKNetwork* net) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  if (lines.size() != PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS) return false;
  const char* strings[PKNETWORK_LAYER1 + PKNETWORK_OUTPUTS];
  for (size_t i = 0; i < lines.size(); i++) strings[i] = lines[i].c_str();
  loadPKNetwork(net, strings);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string error;
  if (!parseSettings(argc, argv, &settings, &error)) {
    std::fprintf(
        stderr,
        "%s\nusage: trainer --data FILE[,FILE...] [--twins 0|1] [--threads N] [--limit LINES] [--epochs N] [--batch N] "
        "[--rate1 R] [--rate2 R] [--decay D] [--seed N] [--symmetric 0|1] [--lambda L] [--init FILE] [--out FILE]\n",
        error.c_str());
    return 2;
  }
  PKNetwork net;
  if (settings.init.empty()) {
    randomPK(&net, settings.train.seed);
  } else if (!readPK(settings.init, &net)) {
    std::fprintf(stderr, "cannot read 34 weight lines from %s\n", settings.init.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  initEngineTables();

  Dataset train, valid;
  const LoadReport report = loadDatasets(settings.data, &train, &valid);
  std::printf("kept %llu of %llu lines (train %zu, validation %zu), evaluation mismatches %llu, %.1f s\n",
              (unsigned long long)report.kept, (unsigned long long)report.lines, train.samples.size(),
              valid.samples.size(), (unsigned long long)report.mismatches, seconds(start));
  if (train.samples.empty() || valid.samples.empty() || report.mismatches) return 1;

  // Scales fitted as the tuner fits them, on the evaluation without any network.
  PKNetwork zero{};
  const std::vector<float> fixedValid = fixedHalves(valid);
  const Scales scales = fitScales(train, [&](double k, double kScore) {
    return networkLoss(valid, fixedValid, zero, {k, kScore, 1.0}, settings.data.threads);
  });
  const double k = scales.k, kScore = scales.kScore;
  const Objective objective = {k, kScore, settings.lambda};
  const double resultBefore = networkLoss(valid, fixedValid, zero, {k, kScore, 1.0}, settings.data.threads);
  const double scoreBefore = networkLoss(valid, fixedValid, zero, {k, kScore, 0.0}, settings.data.threads);
  std::printf("kScore %.6f, k %.6f; without network: validation loss vs result %.6f, vs score %.6f, blend %.6f\n",
              kScore, k, resultBefore, scoreBefore,
              networkLoss(valid, fixedValid, zero, objective, settings.data.threads));

  trainPK(train, valid, objective, settings.train, settings.data.threads, &net, [&](int epoch, double t, double v) {
    std::printf("  epoch %d train loss %.6f validation loss %.6f (%.0f s)\n", epoch, t, v, seconds(start));
    std::fflush(stdout);
  });
  std::printf("with network: validation loss vs result %.6f, vs score %.6f, %.0f s\n",
              networkLoss(valid, fixedValid, net, {k, kScore, 1.0}, settings.data.threads),
              networkLoss(valid, fixedValid, net, {k, kScore, 0.0}, settings.data.threads), seconds(start));

  if (settings.out.empty()) return 0;
  std::ofstream out(settings.out);
  for (const std::string& line : pkWeightLines(net)) out << line << "\n";
  return out.good() ? 0 : 1;
}
