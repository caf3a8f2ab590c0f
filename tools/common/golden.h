// One-dimensional minimisation of a unimodal loss, for the tools' sigmoid scales.
#pragma once

#include <cmath>
#include <functional>

// The k in [low, high] that minimises loss(k), by golden-section search.
inline double goldenSectionMinimum(double low, double high, const std::function<double(double)>& loss) {
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = low, b = high;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = loss(c), fd = loss(d);
  for (int i = 0; i < 40; i++) {
    if (fc < fd) {
      b = d, d = c, fd = fc;
      c = b - ratio * (b - a), fc = loss(c);
    } else {
      a = c, c = d, fc = fd;
      d = a + ratio * (b - a), fd = loss(d);
    }
  }
  return (a + b) / 2.0;
}
