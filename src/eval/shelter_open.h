// Starting values of the KingShelter and KingStorm entries that tuning sets. This file
// is the one place they live: a tuned version replaces it wholesale, keeping the names.
// Entries that the tables' fixed rows cover are ignored (pawns.cpp lays those rows over).
//
// Hand-set until tuned: an own pawn one or two ranks in front of the king is worth 16 or
// 8 in the middlegame and a file without one costs 16; an enemy pawn one, two or three
// ranks in front costs 24, 16 or 8, half that when our pawn blocks it.
#pragma once

#include "eval/score.h"

struct KingPawnTables {
  int shelter[2][8][8];  // [file is the king's file][file][distance]
  int storm[2][4][8];    // [blocked][Mirror[file]][distance]
};

constexpr int handSetShelter(int distance) {
  return distance == 1 ? S(16, 0) : distance == 2 ? S(8, 0) : distance == 7 ? S(-16, 0) : 0;
}

constexpr int handSetStorm(int blocked, int distance) {
  const int cost = distance >= 1 && distance <= 3 ? 8 * (4 - distance) : 0;
  return S(blocked ? -cost / 2 : -cost, 0);
}

constexpr KingPawnTables handSetKingPawnTables() {
  KingPawnTables t{};
  for (int d = 0; d < 8; d++) {
    for (int same = 0; same < 2; same++)
      for (int f = 0; f < 8; f++) t.shelter[same][f][d] = handSetShelter(d);
    for (int blocked = 0; blocked < 2; blocked++)
      for (int m = 0; m < 4; m++) t.storm[blocked][m][d] = handSetStorm(blocked, d);
  }
  return t;
}

constexpr KingPawnTables KingPawnOpen = handSetKingPawnTables();
