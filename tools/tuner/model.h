// The evaluation as a function of the open values, and the loss the tools minimise.
#pragma once

#include <functional>

#include "sample.h"

// The engine's blend of the packed halves: complexity, scale factor and phase, in integers.
int blendExact(const Sample& s, int mg, int eg);

// The same in real numbers plus Tempo, White's view, with its derivatives by the two halves.
struct Blend {
  double value, dMg, dEg;
};
Blend blendEvaluation(const Sample& s, double mg, double eg);

struct Objective {
  double k;       // sigmoid(k * eval) is the expected result
  double kScore;  // sigmoid(kScore * score) turns the engine score into one
  double lambda;  // weight of the game result in the target, the rest on the score
};

double sigmoid(double x);
double target(const Objective& objective, const Sample& s);
// Mean squared error of sigmoid(kScore * score) against the game results.
double scoreLoss(const Dataset& data, double kScore);

// Mean squared error of sigmoid(k * eval) against the target, where eval comes from
// evaluate(sample, &blend-derivative sink). Shards are fixed, so sums are reproducible.
constexpr int SHARDS = 48;
void forEachShard(size_t count, int threads, const std::function<void(int shard, size_t begin, size_t end)>& work);

// Tunable values in real numbers, indexed by slot.
struct Values {
  double mg[TUNED_SLOTS], eg[TUNED_SLOTS];
};
void engineValues(Values* values);

// Packed halves of a sample under the given values, network included.
void sampleHalves(const Dataset& data, const Sample& s, const Values& values, double* mg, double* eg);

// Loss over a dataset; with a gradient pointer also its gradient by every slot.
double tunerLoss(const Dataset& data, const Values& values, const Objective& objective, int threads, Values* gradient);
