// Fitting the sigmoid scale, Adam over the open values, and writing them as source.
#pragma once

#include <string>

#include "model.h"

// The k in [low, high] that minimises loss(k), by golden-section search.
double fitScale(double low, double high, const std::function<double(double)>& loss);

struct AdamSettings {
  int iterations;
  double rate;
};
// Full-batch Adam from the given values; only open slots move.
void adamTune(const Dataset& train, const Objective& objective, const AdamSettings& settings, int threads,
              Values* values, const std::function<void(int iteration, double loss)>& progress);

// Writes psqt_open.h and shelter_open.h into the directory, values rounded.
bool writeTunedSources(const std::string& directory, const Values& values);
