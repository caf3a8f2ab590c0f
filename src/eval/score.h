// Packed scores: a middlegame and an endgame half in one 32-bit integer.
#pragma once

#include <cstdint>

constexpr int packScore(int mg, int eg) {
  return static_cast<int>(static_cast<uint32_t>(eg) * 65536u + static_cast<uint32_t>(mg));
}
constexpr int scoreMidgame(int s) { return static_cast<int16_t>(static_cast<uint16_t>(s)); }
constexpr int scoreEndgame(int s) {
  return static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint32_t>(s) + 0x8000u) >> 16));
}

#define S(mg, eg) packScore((mg), (eg))
