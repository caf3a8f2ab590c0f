// Adam: each value steps by its gradient's running mean over the root of its running
// mean square, both corrected for their start at zero.
#pragma once

#include <cmath>

constexpr double AdamBeta1 = 0.9, AdamBeta2 = 0.999, AdamEpsilon = 1e-8;

// The corrections of step t, counting from 1, the same for every value.
struct AdamCorrection {
  double first, second;
};
inline AdamCorrection adamCorrection(int t) { return {1.0 - std::pow(AdamBeta1, t), 1.0 - std::pow(AdamBeta2, t)}; }

// Moves a value's two moments by its gradient; returns what to subtract from the value.
inline double adamChange(double gradient, double* first, double* second, const AdamCorrection& correction,
                         double rate) {
  *first = AdamBeta1 * *first + (1 - AdamBeta1) * gradient;
  *second = AdamBeta2 * *second + (1 - AdamBeta2) * gradient * gradient;
  return rate * (*first / correction.first) / (std::sqrt(*second / correction.second) + AdamEpsilon);
}
