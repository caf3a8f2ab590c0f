// Fitting the sigmoid scales, Adam over the open values, and writing them as source.
#pragma once

#include <string>
#include <vector>

#include "model.h"

// The sigmoid scales: kScore fitted to the training results, then k minimising the
// validation loss at that kScore.
struct Scales {
  double k, kScore;
};
Scales fitScales(const Dataset& train, const std::function<double(double k, double kScore)>& validationLoss);

struct AdamSettings {
  int iterations;
  double rate;
};

// The smooth prior of the open entries, per table and half: a value by file plus a value
// by rank for the piece-square tables, by file plus by distance for shelter and storm.
constexpr int PRIOR_GROUPS = 6 + 2 + 2;
constexpr int PRIOR_BASIS = 16;  // eight files, then eight ranks or distances
struct PriorBasis {
  int group;
  double phi[PRIOR_BASIS];
};
PriorBasis priorBasis(int slot);

struct PriorCoefficients {
  double mg[PRIOR_GROUPS][PRIOR_BASIS], eg[PRIOR_GROUPS][PRIOR_BASIS];
};
// The open entries as the prior gives them; fixed entries copied from fixed.
Values priorValues(const PriorCoefficients& prior, const Values& fixed);

// Full-batch Adam over the prior's coefficients, every open entry held on its prior.
Values fitPrior(const Dataset& train, const Objective& objective, const AdamSettings& settings, int threads,
                const Values& fixed, const std::function<void(int iteration, double loss)>& progress);

// How much of the data speaks for each half of each slot: the number of positions that
// use it, each weighted by the share of its phase that the half carries.
Values slotEvidence(const Dataset& data);

// An L2 pull of each open entry toward its prior: weight * sum of squared distances,
// in units of the loss per cp^2. A half with less evidence than minEvidence stays on the prior.
struct Penalty {
  Values prior;
  double weight;
  Values evidence;
  double minEvidence;
};
double penaltyLoss(const Penalty& penalty, const Values& values, Values* gradient);

// Loss plus penalty, with the gradient of both by every slot when gradient is given.
double regularisedLoss(const Dataset& data, const Values& values, const Objective& objective, const Penalty& penalty,
                       int threads, Values* gradient);

// Full-batch Adam from the prior; only open halves with enough evidence move.
Values adamTune(const Dataset& train, const Objective& objective, const AdamSettings& settings, const Penalty& penalty,
                int threads, const std::function<void(int iteration, double loss)>& progress);

// Writes psqt_open.h and shelter_open.h into the directory, values rounded.
bool writeTunedSources(const std::string& directory, const Values& values);
