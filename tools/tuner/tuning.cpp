#include "tuning.h"

#include <cmath>
#include <fstream>
#include <vector>

#include "adam.h"
#include "eval/evaluate.h"
#include "golden.h"

Scales fitScales(const Dataset& train, const std::function<double(double k, double kScore)>& validationLoss) {
  constexpr double Low = 1e-4, High = 0.05;
  const double kScore = goldenSectionMinimum(Low, High, [&](double k) { return scoreLoss(train, k); });
  return {goldenSectionMinimum(Low, High, [&](double k) { return validationLoss(k, kScore); }), kScore};
}

PriorBasis priorBasis(int slot) {
  PriorBasis b{};
  // Shelter [king's file][file][distance] and storm [blocked][file][distance]: tables of 64 and 32.
  b.group = slot < SHELTER_BASE ? slot / 64
            : slot < STORM_BASE ? 6 + (slot - SHELTER_BASE) / 64
                                : 8 + (slot - STORM_BASE) / 32;
  const int inner = slot < SHELTER_BASE ? slot % 64
                    : slot < STORM_BASE ? (slot - SHELTER_BASE) % 64
                                        : (slot - STORM_BASE) % 32;
  const int file = slot < SHELTER_BASE ? inner % 8 : inner / 8, second = slot < SHELTER_BASE ? inner / 8 : inner % 8;
  b.phi[file] = 1.0;
  b.phi[8 + second] = 1.0;
  return b;
}

Values priorValues(const PriorCoefficients& prior, const Values& fixed) {
  Values values = fixed;
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    if (!slotIsOpen(slot)) continue;
    const PriorBasis b = priorBasis(slot);
    values.mg[slot] = values.eg[slot] = 0;
    for (int i = 0; i < PRIOR_BASIS; i++) {
      values.mg[slot] += prior.mg[b.group][i] * b.phi[i];
      values.eg[slot] += prior.eg[b.group][i] * b.phi[i];
    }
  }
  return values;
}

Values fitPrior(const Dataset& train, const Objective& objective, const AdamSettings& settings, int threads,
                const Values& fixed, const std::function<void(int, double)>& progress) {
  PriorCoefficients prior{}, first{}, second{};
  Values gradient;
  for (int it = 1; it <= settings.iterations; it++) {
    const double loss = tunerLoss(train, priorValues(prior, fixed), objective, threads, &gradient);
    PriorCoefficients g{};
    for (int slot = 0; slot < TUNED_SLOTS; slot++) {
      if (!slotIsOpen(slot)) continue;
      const PriorBasis b = priorBasis(slot);
      for (int i = 0; i < PRIOR_BASIS; i++) {
        g.mg[b.group][i] += gradient.mg[slot] * b.phi[i];
        g.eg[b.group][i] += gradient.eg[slot] * b.phi[i];
      }
    }
    const AdamCorrection c = adamCorrection(it);
    for (int group = 0; group < PRIOR_GROUPS; group++)
      for (int i = 0; i < PRIOR_BASIS; i++) {
        prior.mg[group][i] -= adamChange(g.mg[group][i], &first.mg[group][i], &second.mg[group][i], c, settings.rate);
        prior.eg[group][i] -= adamChange(g.eg[group][i], &first.eg[group][i], &second.eg[group][i], c, settings.rate);
      }
    progress(it, loss);
  }
  return priorValues(prior, fixed);
}

Values slotEvidence(const Dataset& data) {
  Values evidence{};
  for (const Sample& s : data.samples) {
    const double mg = s.phase / double(PHASE_FULL), eg = std::max(0, PHASE_FULL - s.phase) / double(PHASE_FULL);
    for (uint32_t i = s.firstFeature; i < s.firstFeature + s.featureCount; i++) {
      evidence.mg[data.features[i].slot] += mg;
      evidence.eg[data.features[i].slot] += eg;
    }
  }
  return evidence;
}

double penaltyLoss(const Penalty& penalty, const Values& values, Values* gradient) {
  double loss = 0;
  for (int slot = 0; slot < TUNED_SLOTS; slot++) {
    if (!slotIsOpen(slot)) continue;
    const double dMg = values.mg[slot] - penalty.prior.mg[slot], dEg = values.eg[slot] - penalty.prior.eg[slot];
    loss += penalty.weight * (dMg * dMg + dEg * dEg);
    if (!gradient) continue;
    gradient->mg[slot] += 2.0 * penalty.weight * dMg;
    gradient->eg[slot] += 2.0 * penalty.weight * dEg;
  }
  return loss;
}

double regularisedLoss(const Dataset& data, const Values& values, const Objective& objective, const Penalty& penalty,
                       int threads, Values* gradient) {
  const double loss = tunerLoss(data, values, objective, threads, gradient);
  return loss + penaltyLoss(penalty, values, gradient);
}

Values adamTune(const Dataset& train, const Objective& objective, const AdamSettings& settings, const Penalty& penalty,
                int threads, const std::function<void(int, double)>& progress) {
  Values values = penalty.prior, first{}, second{}, gradient;
  for (int it = 1; it <= settings.iterations; it++) {
    const double loss = regularisedLoss(train, values, objective, penalty, threads, &gradient);
    const AdamCorrection c = adamCorrection(it);
    for (int slot = 0; slot < TUNED_SLOTS; slot++) {
      if (!slotIsOpen(slot)) continue;
      if (penalty.evidence.mg[slot] >= penalty.minEvidence)
        values.mg[slot] -= adamChange(gradient.mg[slot], &first.mg[slot], &second.mg[slot], c, settings.rate);
      if (penalty.evidence.eg[slot] >= penalty.minEvidence)
        values.eg[slot] -= adamChange(gradient.eg[slot], &first.eg[slot], &second.eg[slot], c, settings.rate);
    }
    progress(it, loss);
  }
  return values;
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
