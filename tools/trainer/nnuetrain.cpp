// nnuetrain: trains the network flavour's network on 32-byte records and exports it in
// the engine's file format. OUT receives the network; OUT.ckpt (after every epoch) and
// OUT.svg (the loss curves) sit beside it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "arguments.h"
#include "loss_svg.h"
#include "nnue_train.h"

namespace {

// The defaults here are repeated in Usage and must be changed together with it. An objective scale
// of 0 asks main to fit one from the training records.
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
    "                 [--valid-every 20] [--snap-epochs 0] [--mirror 0|1]\n"
    "                 [--resume 0|1]\n";

// The options hold pointers into *s, so parsing writes the settings directly. error must be empty
// on entry, because the result is read from it at the end.
bool parseSettings(int argc, char** argv, Settings* s, std::string* error) {
  const std::vector<ToolOption> options = {
      pathListOption("--data", &s->data),
      textOption("--out", &s->out),
      textOption("--name", &s->name),
      numberOption("--hidden", 1, 4096, &s->shape.hidden),
      numberOption("--buckets", 1, 32, &s->shape.buckets),
      numberOption("--epochs", 0, 1e6, &s->train.epochs),
      numberOption("--batch", 1, 1e8, &s->train.batch),
      numberOption("--rate", 0, 1, &s->train.rate),
      numberOption("--final-rate", 0, 1, &s->train.finalRate),
      numberOption("--seed", 0, 1e15, &s->train.seed),
      numberOption("--snap-epochs", 0, 1e6, &s->train.snapEpochs),
      switchOption("--mirror", &s->train.mirror),
      numberOption("--lambda", 0, 1, &s->objective.lambda),
      numberOption("--scale", 0, 1e5, &s->objective.scale),
      numberOption("--score-clip", 1, 32767, &s->objective.scoreClip),
      numberOption("--threads", 1, 256, &s->threads),
      numberOption("--valid-every", 0, 1e6, &s->validEvery),
      switchOption("--resume", &s->resume),
  };
  if (!parseToolArguments(argc, argv, options, error)) return false;
  // The paths are checked before the buckets, so only one message is given. 8 buckets pass as 32 %
  // 8 is 0, while 12 leave a remainder of 8 and are refused.
  if (s->data.empty() || s->out.empty()) *error = "--data and --out are required";
  else if (32 % s->shape.buckets != 0) *error = "--buckets must divide 32";
  return error->empty();
}

// Hours, minutes and seconds: 3725 becomes 1:02:05. Negative values and NaN fail the comparison
// and show as 0:00:00.
std::string clockText(double seconds) {
  const long s = seconds > 0 ? long(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// Replaces the file in place. A failed open or write leaves the stream in a failed state, which
// the final flush reports as false.
bool writeFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(out.flush());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Runs the whole job in order: read and split the records, fit the scale if asked, start or
// resume, train, then export. Returns 2 for bad arguments, and 1 when the records cannot be read,
// none are left for training or the network cannot be written.
int main(int argc, char** argv) {
  Settings settings;
  std::string error;
  if (!parseSettings(argc, argv, &settings, &error)) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), Usage);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<PackedRecord> records;
  if (!readRecords(settings.data, &records, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  constexpr size_t BlockRecords = 8192;
  const RecordSets sets = splitByGame(records, BlockRecords, settings.validEvery);
  // Must come before the first loss, which divides by the scale. The fit sees the training records
  // only, so validation stays independent of it.
  if (settings.objective.scale == 0)
    settings.objective.scale = fitScale(sets.train, settings.objective.scoreClip, 50, 2000);
  // Swapping with an empty vector gives the memory back, which clear() would not do; from here on
  // only the split sets are used.
  std::vector<PackedRecord>().swap(records);
  std::printf("records: train %zu, validation %zu (%.1f s); K %.1f, lambda %.3f\n", sets.train.size(),
              sets.valid.size(), secondsSince(start), settings.objective.scale, settings.objective.lambda);
  if (sets.train.empty()) return 1;

  const std::string checkpoint = settings.out + ".ckpt";
  // Built even when resuming: if the checkpoint does not load, this state is untouched and
  // training starts from the seed.
  TrainState state = freshState(settings.shape, settings.train.seed);
  if (settings.resume && loadCheckpoint(checkpoint, settings.shape, &state))
    std::printf("resumed from %s after epoch %d\n", checkpoint.c_str(), state.epochsDone);
  WorkerPool pool(settings.threads);
  if (state.epochsDone == 0) {
    std::printf("validation loss before training %.6f, against results %.6f\n",
                datasetLoss(state.net, sets.valid, settings.objective, &pool),
                datasetLoss(state.net, sets.valid, againstResults(settings.objective), &pool));
  }
  std::fflush(stdout);

  const auto trainStart = std::chrono::steady_clock::now();
  // Kept from before training, because trainNetwork advances epochsDone in the same state.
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
        // Epochs completed by this run alone, as a fraction. Resumed after epoch 3, batch 30 of
        // 120 in epoch 5 gives 5 - 1 - 3 + 0.25 = 1.25. If that took 100 s of a 10-epoch run, 100
        // / 1.25 * 5.75 = 460 s are left. Batches count from 1, so the division is never by zero.
        const double done = double(p.epoch - 1 - firstEpoch) + double(p.batch) / double(p.batches);
        const double positions = done * double(sets.train.size());
        const double left = elapsed / done * (settings.train.epochs - firstEpoch - done);
        std::printf("epoch %d/%d batch %zu/%zu loss %.6f pos/s %.0f elapsed %s left %s\n", p.epoch,
                    settings.train.epochs, p.batch, p.batches, p.meanLoss, positions / elapsed,
                    clockText(elapsed).c_str(), clockText(left).c_str());
        std::fflush(stdout);
      },
      [&](const TrainState& s) {
        // trainNetwork appends the epoch's entry before this call, so the last one is current.
        const EpochLoss& e = s.history.back();
        std::printf("epoch %d train loss %.6f validation loss %.6f, against results %.6f (%.1f s, %.0f pos/s)\n",
                    e.epoch, e.train, e.valid, e.validResult, e.seconds, double(sets.train.size()) / e.seconds);
        std::fflush(stdout);
        const std::string svg = lossCurveSVG(s.history, title);
        // A failure is only reported and training goes on. The curve is not written when the
        // checkpoint fails.
        if (!saveCheckpoint(checkpoint, s) || !writeFile(settings.out + ".svg", svg.data(), svg.size()))
          std::fprintf(stderr, "cannot write %s or its loss curve\n", checkpoint.c_str());
      });

  // Serves the two loss figures only; the export below starts from the unrounded state.net. This
  // part also runs when no epoch was left to train, so resuming a finished run writes its network
  // again.
  const FloatNetwork held = quantisedNetwork(state.net);
  std::printf("exported values: validation loss %.6f, against results %.6f\n",
              datasetLoss(held, sets.valid, settings.objective, &pool),
              datasetLoss(held, sets.valid, againstResults(settings.objective), &pool));
  // Without --name the file name stands in, less folder and extension: nets/a.nnue gives a.
  const std::vector<uint8_t> file = exportNetwork(
      state.net, settings.name.empty() ? std::filesystem::path(settings.out).stem().string() : settings.name);
  if (!writeFile(settings.out, file.data(), file.size())) {
    std::fprintf(stderr, "cannot write %s\n", settings.out.c_str());
    return 1;
  }
  std::printf("wrote %s (%zu bytes) in %s\n", settings.out.c_str(), file.size(),
              clockText(secondsSince(start)).c_str());
  return 0;
}
