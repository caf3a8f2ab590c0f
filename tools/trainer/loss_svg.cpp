/*
 * Builds the whole picture as one string. It first finds the range of both losses, then maps
 * epochs and losses to pixels through two lambdas, and draws the grid, the epoch labels and the
 * two curves with them. Later elements paint over earlier ones, so the background comes first.
 */
#include "loss_svg.h"

#include <algorithm>
#include <cstdio>

namespace {

// The margins leave a plot area of 550 by 310 pixels, with x from 70 to 620 and y from 40 to 350.
constexpr double Width = 640, Height = 400, Left = 70, Right = 20, Top = 40, Bottom = 50;
constexpr int YTicks = 5;

std::string number(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string lossCurveSVG(const std::vector<EpochLoss>& history, const std::string& title) {
  double lo = 1e9, hi = -1e9;
  for (const EpochLoss& e : history) {
    lo = std::min({lo, e.train, e.valid});
    hi = std::max({hi, e.train, e.valid});
  }
  // With no epochs the sentinels would leave lo above hi, so an empty grid from 0 to 1 is drawn.
  if (history.empty()) lo = 0, hi = 1;
  // Equal losses would make y divide by zero; a flat 0.1 gets the range 0.0999 to 0.1001.
  if (hi - lo < 1e-9) lo -= 1e-4, hi += 1e-4;
  // The last entry is taken as the largest epoch, so history must be in ascending order. The floor
  // of 1 keeps x from dividing by zero.
  const double epochs = std::max<double>(1, history.empty() ? 1 : history.back().epoch);
  auto x = [&](double epoch) { return Left + (Width - Left - Right) * epoch / epochs; };
  // SVG's y grows downwards, so the highest loss maps to 40 and the lowest to 350.
  auto y = [&](double loss) { return Top + (Height - Top - Bottom) * (hi - loss) / (hi - lo); };

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(Width, "%.0f") + "\" height=\"" +
                    number(Height, "%.0f") + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + number(Left, "%.0f") + "\" y=\"24\" font-size=\"14\">" + title + "</text>\n";
  // Both ends are included, which gives six lines for five steps.
  for (int i = 0; i <= YTicks; i++) {
    const double loss = lo + (hi - lo) * i / YTicks;
    svg += "<line x1=\"" + number(Left, "%.1f") + "\" x2=\"" + number(Width - Right, "%.1f") + "\" y1=\"" +
           number(y(loss), "%.1f") + "\" y2=\"" + number(y(loss), "%.1f") + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"4\" y=\"" + number(y(loss) + 4, "%.1f") + "\">" + number(loss, "%.5f") + "</text>\n";
  }
  for (const EpochLoss& e : history)
    svg += "<text x=\"" + number(x(e.epoch) - 4, "%.1f") + "\" y=\"" + number(Height - Bottom + 16, "%.1f") + "\">" +
           std::to_string(e.epoch) + "</text>\n";
  svg += "<text x=\"" + number(Width / 2, "%.0f") + "\" y=\"" + number(Height - 12, "%.0f") + "\">epoch</text>\n";
  // The member pointers let one loop draw both curves from the same history.
  const struct {
    const char* name;
    const char* colour;
    double EpochLoss::*field;
  } curves[] = {{"training", "#1f77b4", &EpochLoss::train}, {"validation", "#d62728", &EpochLoss::valid}};
  for (int c = 0; c < 2; c++) {
    std::string points;
    for (const EpochLoss& e : history)
      points += number(x(e.epoch), "%.1f") + "," + number(y(e.*curves[c].field), "%.1f") + " ";
    svg += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" + std::string(curves[c].colour) + "\" points=\"" +
           points + "\"/>\n";
    // The second legend label sits 16 pixels below the first.
    svg += "<text x=\"" + number(Width - Right - 90, "%.0f") + "\" y=\"" + number(Top + 16 * c, "%.0f") + "\" fill=\"" +
           curves[c].colour + "\">" + curves[c].name + "</text>\n";
  }
  return svg + "</svg>\n";
}
