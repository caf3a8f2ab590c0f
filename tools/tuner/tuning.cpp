#include "tuning.h"

#include <cmath>
#include <fstream>
#include <vector>

#include "eval/score.h"

double fitScale(double low, double high, const std::function<double(double)>& loss) {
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

void adamTune(const Dataset& train, const Objective& objective, const AdamSettings& settings, int threads,
              Values* values, const std::function<void(int, double)>& progress) {
  constexpr double Beta1 = 0.9, Beta2 = 0.999, Epsilon = 1e-8;
  Values first{}, second{}, gradient;
  for (int it = 1; it <= settings.iterations; it++) {
    const double loss = tunerLoss(train, *values, objective, threads, &gradient);
    const double correction1 = 1.0 - std::pow(Beta1, it), correction2 = 1.0 - std::pow(Beta2, it);
    for (int slot = 0; slot < TUNED_SLOTS; slot++) {
      if (!slotIsOpen(slot)) continue;
      double* halves[2] = {&values->mg[slot], &values->eg[slot]};
      const double grads[2] = {gradient.mg[slot], gradient.eg[slot]};
      double* m[2] = {&first.mg[slot], &first.eg[slot]};
      double* v[2] = {&second.mg[slot], &second.eg[slot]};
      for (int h = 0; h < 2; h++) {
        *m[h] = Beta1 * *m[h] + (1 - Beta1) * grads[h];
        *v[h] = Beta2 * *v[h] + (1 - Beta2) * grads[h] * grads[h];
        *halves[h] -= settings.rate * (*m[h] / correction1) / (std::sqrt(*v[h] / correction2) + Epsilon);
      }
    }
    progress(it, loss);
  }
}

namespace {

std::string packedText(const Values& values, int slot) {
  if (!slotIsOpen(slot)) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "S(%d, %d)", static_cast<int>(std::lround(values.mg[slot])),
                static_cast<int>(std::lround(values.eg[slot])));
  return text;
}

// Slots first .. first + 8 * rows - 1, eight to a line.
void writeRows(std::ofstream& out, const Values& values, int first, int rows, const char* open, const char* close) {
  for (int r = 0; r < rows; r++) {
    out << open;
    for (int i = 0; i < 8; i++) out << packedText(values, first + 8 * r + i) << (i < 7 ? ", " : close);
  }
}

}  // namespace

bool writeTunedSources(const std::string& directory, const Values& values) {
  static const char* const names[6] = {"Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};
  std::ofstream psqt(directory + "/psqt_open.h");
  psqt << "// Open piece-square entries, a1..h8 from White's side, tuned by tools/tuner on the\n"
          "// self-play data; generated, do not edit by hand. 0 marks an entry fixed in psqt.cpp.\n"
          "#pragma once\n\n#include \"eval/score.h\"\n";
  for (int type = 0; type < 6; type++) {
    psqt << "\nconstexpr int " << names[type] << "Open[64] = {\n";
    writeRows(psqt, values, type * 64, 8, "    ", ",\n");
    psqt << "};\n";
  }

  std::ofstream kings(directory + "/shelter_open.h");
  kings << "// Open KingShelter and KingStorm entries, tuned by tools/tuner on the self-play data;\n"
           "// generated, do not edit by hand. 0 marks an entry that pawns.cpp fixes.\n"
           "#pragma once\n\n#include \"eval/score.h\"\n\n"
           "struct KingPawnTables {\n"
           "  int shelter[2][8][8];  // [file is the king's file][file][distance]\n"
           "  int storm[2][4][8];    // [blocked][Mirror[file]][distance]\n"
           "};\n\n"
           "constexpr KingPawnTables KingPawnOpen = {\n    {\n";
  for (int same = 0; same < 2; same++) {
    kings << "        {\n";
    writeRows(kings, values, SHELTER_BASE + same * 64, 8, "            {", "},\n");
    kings << "        },\n";
  }
  kings << "    },\n    {\n";
  for (int blocked = 0; blocked < 2; blocked++) {
    kings << "        {\n";
    writeRows(kings, values, STORM_BASE + blocked * 32, 4, "            {", "},\n");
    kings << "        },\n";
  }
  kings << "    },\n};\n";
  return psqt.good() && kings.good();
}
