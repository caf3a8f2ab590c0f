/*
 * Carries a sample from its stored parts to a loss and back to a gradient. The two halves are
 * summed from the fixed base, the network and the sample's features, blended into one value with
 * two derivatives, passed through a sigmoid and compared with the target. The error then flows
 * back by the chain rule to each slot the sample uses.
 */
#include "model.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "eval/evaluate.h"

// Complexity moves the endgame half away from zero or toward it, but never across. With eg = -40,
// a complexity of 15 gives -55, and one of -60 is limited to -40 and gives 0. The scale factor is
// chosen by the sign after this step.
int blendExact(const Sample& s, int mg, int eg) {
  const int sign = (eg > 0) - (eg < 0);
  eg += sign * std::max(static_cast<int>(s.complexity), -std::abs(eg));
  return blendPhases(mg, eg, s.phase, s.factor[eg < 0]);
}

Blend blendEvaluation(const Sample& s, double mg, double eg) {
  const double sign = (eg > 0) - (eg < 0);
  // Complexity moves the endgame half by a constant unless it would cross zero.
  const bool clamped = s.complexity <= -std::abs(eg);
  const double adjusted = clamped ? 0.0 : eg + sign * s.complexity;
  const double full = PHASE_FULL;
  const double egWeight = (PHASE_FULL - s.phase) * s.factor[adjusted < 0] / (double(SCALE_NORMAL) * full);
  // When clamped, a small change of the endgame half still leaves it at zero, so its derivative is
  // zero as well.
  return {mg * s.phase / full + adjusted * egWeight + s.tempo, s.phase / full, clamped ? 0.0 : egWeight};
}

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

double target(const Objective& objective, const Sample& s) {
  return objective.lambda * s.result + (1.0 - objective.lambda) * sigmoid(objective.kScore * s.score);
}

double scoreLoss(const Dataset& data, double kScore) {
  double sum = 0;
  for (const Sample& s : data.samples) {
    const double e = sigmoid(kScore * s.score) - s.result;
    sum += e * e;
  }
  // The lower bound of 1 makes an empty dataset give loss 0 instead of dividing by zero.
  return sum / std::max<size_t>(1, data.samples.size());
}

void forEachShard(size_t count, int threads, const std::function<void(int, size_t, size_t)>& work) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      // Shard bounds depend on count alone, and neighbouring shards meet exactly: with 100
      // samples, shard 1 is [2, 4). Threads take shards in strides, and any beyond the 48th get
      // none.
      for (int shard = t; shard < SHARDS; shard += threads)
        work(shard, count * shard / SHARDS, count * (shard + 1) / SHARDS);
    });
  for (auto& worker : workers) worker.join();
}

void engineValues(Values* values) {
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    values->mg[slot] = scoreMidgame(slotValue(slot));
    values->eg[slot] = scoreEndgame(slotValue(slot));
  }
}

void sampleHalves(const Dataset& data, const Sample& s, const Values& values, double* mg, double* eg) {
  *mg = s.baseMg + s.networkMg;
  *eg = s.baseEg + s.networkEg;
  for (uint32_t i = s.firstFeature; i < s.firstFeature + s.featureCount; i++) {
    const Feature f = data.features[i];
    *mg += f.coefficient * values.mg[f.slot];
    *eg += f.coefficient * values.eg[f.slot];
  }
}

double tunerLoss(const Dataset& data, const Values& values, const Objective& objective, int threads, Values* gradient) {
  std::vector<double> losses(SHARDS, 0.0);
  // One gradient per shard lets threads write without a lock, at the cost of SHARDS copies of
  // Values.
  std::vector<Values> grads(gradient ? SHARDS : 0);
  forEachShard(data.samples.size(), threads, [&](int shard, size_t begin, size_t end) {
    Values* g = gradient ? &grads[shard] : nullptr;
    if (g) std::memset(g, 0, sizeof *g);
    double sum = 0;
    for (size_t n = begin; n < end; n++) {
      const Sample& s = data.samples[n];
      double mg, eg;
      sampleHalves(data, s, values, &mg, &eg);
      const Blend b = blendEvaluation(s, mg, eg);
      const double p = sigmoid(objective.k * b.value), error = p - target(objective, s);
      sum += error * error;
      if (!g) continue;
      // The derivative of the squared error by the blended value; with error 0.1 and p 0.5 it is 2
      // * 0.1 * 0.25 * k = 0.05 k.
      const double slope = 2.0 * error * p * (1.0 - p) * objective.k;
      for (uint32_t i = s.firstFeature; i < s.firstFeature + s.featureCount; i++) {
        const Feature f = data.features[i];
        g->mg[f.slot] += slope * b.dMg * f.coefficient;
        g->eg[f.slot] += slope * b.dEg * f.coefficient;
      }
    }
    losses[shard] = sum;
  });

  const double n = static_cast<double>(std::max<size_t>(1, data.samples.size()));
  double loss = 0;
  // Adding up in shard order after the threads have joined keeps rounding independent of the
  // thread count.
  for (double l : losses) loss += l;
  if (gradient) {
    std::memset(gradient, 0, sizeof *gradient);
    for (const Values& g : grads)
      for (int slot = 0; slot < TUNED_SLOTS; slot++) {
        gradient->mg[slot] += g.mg[slot] / n;
        gradient->eg[slot] += g.eg[slot] / n;
      }
  }
  return loss / n;
}
