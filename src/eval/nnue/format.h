// The network file format and input layout of docs/network.md for any hidden width
// and bucket count: what the engine and the trainer share. Header-only, so that
// tools of either flavour can include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "types.h"

constexpr char NetworkMagic[8] = {'V', 'M', 'R', 'N', 'N', 'U', 'E', '1'};
constexpr uint32_t NetworkFormatVersion = 1;
constexpr uint32_t FeatureSetPieces768 = 1;
constexpr uint32_t ActivationSquaredClippedReLU = 1;
constexpr size_t NetworkHeaderSize = 48;
constexpr int MaxNetworkName = 255;

constexpr int NetworkInputs = 768;
constexpr int NetworkQA = 255;
constexpr int NetworkQB = 64;
constexpr int NetworkScale = 400;
// With |O| at most this, clamp(acc, 0, QA) * O fits in int16, which the vector
// output relies on; the engine refuses a file with a larger output weight.
constexpr int MaxOutputWeight = 127;

constexpr size_t networkFileSize(size_t nameLength, int hidden, int buckets) {
  return NetworkHeaderSize + nameLength + 2 * size_t(NetworkInputs) * size_t(hidden) + 2 * size_t(hidden) +
         4 * size_t(buckets) * size_t(hidden) + 4 * size_t(buckets) + 4;
}

// The input of a piece seen from a perspective: the board from that side's first
// rank, its own pieces first.
constexpr int featureIndex(int perspective, int piece, int square) {
  return (pieceColour(piece) == perspective ? 0 : 384) + 64 * pieceType(piece) +
         (perspective == WHITE ? square : square ^ 56);
}

constexpr int outputBucket(int pieceCount, int buckets) {
  const int bucket = (pieceCount - 2) / (32 / buckets);
  return bucket < 0 ? 0 : bucket >= buckets ? buckets - 1 : bucket;
}

inline constexpr std::array<uint32_t, 256> NetworkCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

// CRC-32 with the zlib polynomial, as the file's last four bytes hold it.
inline uint32_t networkCrc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) c = NetworkCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
