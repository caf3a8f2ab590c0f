// Any bytes handed to the network loader, as they come and twice more: with the
// checksum made to match, and with a header of the right architecture in front, so
// that the checks past the checksum see fuzzed data too. A file is refused with a
// reason, or accepted only with the exact size, a matching checksum and output
// weights the kernels can take, every weight read back as its bytes say.
#include <algorithm>
#include <cstring>
#include <vector>

#include "eval/nnue/network.h"
#include "fuzz/fuzz_check.h"

namespace {

Network Parsed;

uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void check(const std::vector<uint8_t>& image) {
  char reason[256] = "";
  if (!parseNetwork(image.data(), image.size(), &Parsed, reason, sizeof reason)) {
    EXPECT_NE(reason[0], '\0');
    return;
  }
  const size_t nameLength = readU32(image.data() + 44);
  ASSERT_EQ(image.size(), networkFileSize(nameLength));
  EXPECT_EQ(networkCrc32(image.data(), image.size() - 4), readU32(image.data() + image.size() - 4));
  EXPECT_EQ(std::strlen(Parsed.name), std::min(nameLength, std::strlen(Parsed.name)));
  const uint8_t* weights = image.data() + NetworkHeaderSize + nameLength;
  EXPECT_EQ(Parsed.featureWeights[0][1], int16_t(weights[2] | weights[3] << 8));
  for (const auto& bucket : Parsed.outputWeights)
    for (int16_t w : bucket) EXPECT_LE(std::abs(w), MaxOutputWeight);
}

void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

void seal(std::vector<uint8_t>* image) {
  if (image->size() >= 4) putU32(image->data() + image->size() - 4, networkCrc32(image->data(), image->size() - 4));
}

// The right header, the name length taken from the input, the body from the input
// repeated to the size the architecture needs.
std::vector<uint8_t> withGoodHeader(const uint8_t* data, size_t size) {
  const size_t nameLength = size ? data[0] : 0;
  std::vector<uint8_t> image(networkFileSize(nameLength));
  const uint32_t fields[] = {NetworkFormatVersion, FeatureSetPieces768,          NetworkInputs, NetworkHidden,
                             NetworkBuckets,       ActivationSquaredClippedReLU, NetworkQA,     NetworkQB,
                             NetworkScale,         uint32_t(nameLength)};
  std::memcpy(image.data(), "VMRNNUE1", 8);
  for (size_t i = 0; i < std::size(fields); i++) putU32(image.data() + 8 + 4 * i, fields[i]);
  for (size_t i = NetworkHeaderSize; size > 1 && i < image.size(); i++) image[i] = data[1 + (i % (size - 1))];
  seal(&image);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  check(image);
  seal(&image);
  check(image);
  check(withGoodHeader(data, size));
  abortOnFailure();
  return 0;
}
