// nnuetrain: trains the network flavour's network on 32-byte records and exports it in
// the engine's file format. OUT receives the network; OUT.ckpt (after every epoch) and
// OUT.svg (the loss curves) sit beside it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "loss_svg.h"
#include "nnue_train.h"

namespace {

struct Settings {
  std::vector<std::string> data;
  std::string out, name;
  Shape shape = {256, 8};
  NetTrainSettings train;
  NetObjective objective = {400, 0.5, 3000};
  int threads = 8;
  int validEvery = 20;
  bool resume = false;
};

const char* const Usage =
    "usage: nnuetrain --data FILE[,FILE...] --out FILE.nnue [--name TEXT] [--hidden 256] [--buckets 8]\n"
    "                 [--epochs 10] [--batch 16384] [--rate 1e-3] [--final-rate 1e-5] [--seed 1]\n"
    "                 [--lambda 0.5] [--scale 400 (0: fitted)] [--score-clip 3000] [--threads 8]\n"
    "                 [--valid-every 20] [--resume 0|1]\n";

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  for (size_t begin = 0; begin <= list.size();) {
    const size_t comma = std::min(list.find(',', begin), list.size());
    if (comma > begin) items.push_back(list.substr(begin, comma - begin));
    begin = comma + 1;
  }
  return items;
}

bool parseSettings(int argc, char** argv, Settings* s) {
  if (argc % 2 != 1) return false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--data") s->data = splitList(value);
    else if (key == "--out") s->out = value;
    else if (key == "--name") s->name = value;
    else if (key == "--hidden") s->shape.hidden = std::atoi(value);
    else if (key == "--buckets") s->shape.buckets = std::atoi(value);
    else if (key == "--epochs") s->train.epochs = std::atoi(value);
    else if (key == "--batch") s->train.batch = std::atoi(value);
    else if (key == "--rate") s->train.rate = std::atof(value);
    else if (key == "--final-rate") s->train.finalRate = std::atof(value);
    else if (key == "--seed") s->train.seed = std::strtoull(value, nullptr, 10);
    else if (key == "--lambda") s->objective.lambda = std::atof(value);
    else if (key == "--scale") s->objective.scale = std::atof(value);
    else if (key == "--score-clip") s->objective.scoreClip = std::atof(value);
    else if (key == "--threads") s->threads = std::atoi(value);
    else if (key == "--valid-every") s->validEvery = std::atoi(value);
    else if (key == "--resume") s->resume = std::atoi(value) != 0;
    else return false;
  }
  const bool bucketsFit = s->shape.buckets >= 1 && s->shape.buckets <= 32 && 32 % s->shape.buckets == 0;
  return !s->data.empty() && !s->out.empty() && s->shape.hidden > 0 && bucketsFit && s->train.batch > 0 &&
         s->train.epochs >= 0 && s->threads > 0 && s->objective.scale >= 0;
}

std::string clockText(double seconds) {
  const long s = seconds > 0 ? long(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(out.flush());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parseSettings(argc, argv, &settings)) {
    std::fprintf(stderr, "%s", Usage);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<PackedRecord> records;
  std::string error;
  if (!readRecords(settings.data, &records, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  constexpr size_t BlockRecords = 8192;
  const RecordSets sets = splitByGame(records, BlockRecords, settings.validEvery);
  if (settings.objective.scale == 0)
    settings.objective.scale = fitScale(sets.train, settings.objective.scoreClip, 50, 2000);
  std::vector<PackedRecord>().swap(records);
  std::printf("records: train %zu, validation %zu (%.1f s); K %.1f, lambda %.3f\n", sets.train.size(),
              sets.valid.size(), secondsSince(start), settings.objective.scale, settings.objective.lambda);
  if (sets.train.empty()) return 1;

  const std::string checkpoint = settings.out + ".ckpt";
  TrainState state = freshState(settings.shape, settings.train.seed);
  if (settings.resume && loadCheckpoint(checkpoint, settings.shape, &state))
    std::printf("resumed from %s after epoch %d\n", checkpoint.c_str(), state.epochsDone);
  WorkerPool pool(settings.threads);
  if (state.epochsDone == 0) {
    NetObjective byResult = settings.objective;
    byResult.lambda = 0;
    std::printf("validation loss before training %.6f, against results %.6f\n",
                datasetLoss(state.net, sets.valid, settings.objective, &pool),
                datasetLoss(state.net, sets.valid, byResult, &pool));
  }
  std::fflush(stdout);

  const auto trainStart = std::chrono::steady_clock::now();
  const int firstEpoch = state.epochsDone;
  constexpr double ReportSeconds = 10;
  double nextReport = ReportSeconds;
  const std::string title = settings.out + ": H " + std::to_string(settings.shape.hidden) + ", K " +
                            std::to_string(settings.shape.buckets);
  trainNetwork(
      &state, sets, settings.objective, settings.train, &pool,
      [&](const TrainProgress& p) {
        const double elapsed = secondsSince(trainStart);
        if (elapsed < nextReport) return;
        nextReport += ReportSeconds;
        const double done = double(p.epoch - 1 - firstEpoch) + double(p.batch) / double(p.batches);
        const double positions = done * double(sets.train.size());
        const double left = elapsed / done * (settings.train.epochs - firstEpoch - done);
        std::printf("epoch %d/%d batch %zu/%zu loss %.6f pos/s %.0f elapsed %s left %s\n", p.epoch,
                    settings.train.epochs, p.batch, p.batches, p.meanLoss, positions / elapsed,
                    clockText(elapsed).c_str(), clockText(left).c_str());
        std::fflush(stdout);
      },
      [&](const TrainState& s) {
        const EpochLoss& e = s.history.back();
        std::printf("epoch %d train loss %.6f validation loss %.6f, against results %.6f (%.1f s, %.0f pos/s)\n",
                    e.epoch, e.train, e.valid, e.validResult, e.seconds, double(sets.train.size()) / e.seconds);
        std::fflush(stdout);
        const std::string svg = lossCurveSVG(s.history, title);
        if (!saveCheckpoint(checkpoint, s) || !writeFile(settings.out + ".svg", svg.data(), svg.size()))
          std::fprintf(stderr, "cannot write %s or its loss curve\n", checkpoint.c_str());
      });

  const std::vector<uint8_t> file = exportNetwork(state.net, settings.name.empty() ? settings.out : settings.name);
  if (!writeFile(settings.out, file.data(), file.size())) {
    std::fprintf(stderr, "cannot write %s\n", settings.out.c_str());
    return 1;
  }
  std::printf("wrote %s (%zu bytes) in %s\n", settings.out.c_str(), file.size(),
              clockText(secondsSince(start)).c_str());
  return 0;
}
