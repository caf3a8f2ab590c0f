/*
 * Loads network files into one of two static slots and hands out the one in use. A path goes
 * through useNetworkFile, which reads the bytes into memory, then useNetworkImage, which has
 * parseNetwork check and decode them into the spare slot and switches slots only on success. Each
 * failure puts its reason in the caller's buffer and returns false, leaving the active slot as it
 * was.
 */
#include "eval/nnue/network.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A file larger than this is not read at all: no architecture of ours comes near it.
constexpr size_t MaxNetworkFileSize = 64u << 20;

// Two records, so that a file is parsed beside the network in use and only a whole,
// checked one replaces it.
Network NetworkStore[2];
int ActiveSlot = 0;

// Built byte by byte as little-endian, so the host's byte order does not matter and neither does
// alignment, which the variable-length name can upset.
uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int16_t readI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// Advances the caller's cursor past what it read, so consecutive calls follow the file's layout
// and their order must not change.
void readI16s(const uint8_t** p, int16_t* out, size_t count) {
  for (size_t i = 0; i < count; i++, *p += 2) out[i] = readI16(*p);
}

struct HeaderField {
  size_t offset;
  const char* what;
  uint32_t expected;
};

// The architecture this binary is built for, field by field.
constexpr HeaderField ArchitectureFields[] = {
    {12, "feature set", FeatureSetPieces768},
    {16, "inputs", NetworkInputs},
    {20, "hidden width", NetworkHidden},
    {24, "output buckets", NetworkBuckets},
    {28, "activation", ActivationSquaredClippedReLU},
    {32, "QA", NetworkQA},
    {36, "QB", NetworkQB},
    {40, "SCALE", NetworkScale},
};

// The result is false every time, which lets a caller write the reason and fail in one return
// statement.
__attribute__((format(printf, 3, 4))) bool refuse(char* reason, size_t size, const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(reason, size, format, values);
  va_end(values);
  return false;
}

}  // namespace

bool parseNetwork(const uint8_t* data, size_t size, Network* network, char* reason, size_t reasonSize) {
  if (size == 0) return refuse(reason, reasonSize, "the file is empty");
  // Comparing only the bytes present lets a file cut off after "VMR" be reported as truncated
  // below, not as a foreign file.
  if (std::memcmp(data, NetworkMagic, std::min(size, sizeof NetworkMagic)) != 0)
    return refuse(reason, reasonSize, "not a Velmoran network (no VMRNNUE1 magic)");
  if (size < NetworkHeaderSize)
    return refuse(reason, reasonSize, "truncated: %zu bytes, shorter than the %zu-byte header", size,
                  NetworkHeaderSize);
  if (const uint32_t version = readU32(data + 8); version != NetworkFormatVersion)
    return refuse(reason, reasonSize, "format version %u, this binary reads version %u", version, NetworkFormatVersion);
  for (const HeaderField& field : ArchitectureFields)
    if (const uint32_t value = readU32(data + field.offset); value != field.expected)
      return refuse(reason, reasonSize, "wrong architecture: %s %u, this binary is built for %u", field.what, value,
                    field.expected);
  const uint32_t nameLength = readU32(data + 44);
  // The limit leaves room for the terminating zero in Network::name and keeps the size computed
  // next small.
  if (nameLength > MaxNetworkName)
    return refuse(reason, reasonSize, "name length %u, at most %d", nameLength, MaxNetworkName);
  // With 256 hidden neurons, 8 buckets and an empty name this is 48 + 393216 + 512 + 8192 + 32 + 4
  // = 402004 bytes. An exact match is what keeps all the reads below inside the image.
  const size_t expected = networkFileSize(nameLength);
  if (size != expected)
    return refuse(reason, reasonSize, "%s: %zu bytes, the architecture needs %zu",
                  size < expected ? "truncated" : "too long", size, expected);
  // The stored checksum covers everything before itself, header and name included.
  if (const uint32_t stored = readU32(data + size - 4), computed = networkCrc32(data, size - 4); stored != computed)
    return refuse(reason, reasonSize, "checksum mismatch: the file says %08x, its bytes give %08x", stored, computed);

  const uint8_t* p = data + NetworkHeaderSize;
  std::memcpy(network->name, p, nameLength);
  network->name[nameLength] = '\0';
  p += nameLength;
  readI16s(&p, &network->featureWeights[0][0], size_t(NetworkInputs) * NetworkHidden);
  readI16s(&p, network->featureBiases, NetworkHidden);
  readI16s(&p, &network->outputWeights[0][0], size_t(NetworkBuckets) * 2 * NetworkHidden);
  for (int b = 0; b < NetworkBuckets; b++, p += 4) network->outputBiases[b] = int32_t(readU32(p));
  // The largest product allowed is 255 * 127 = 32385, within int16; a weight of 129 would give
  // 32895 and wrap in the vector kernels. By now the weights are already written, so a refusal
  // leaves the target half replaced.
  for (int b = 0; b < NetworkBuckets; b++)
    for (int i = 0; i < 2 * NetworkHidden; i++)
      if (std::abs(network->outputWeights[b][i]) > MaxOutputWeight)
        return refuse(reason, reasonSize, "output weight %d of bucket %d is %d, beyond +-%d", i, b,
                      network->outputWeights[b][i], MaxOutputWeight);
  network->checksum = readU32(data + size - 4);
  network->fileSize = uint32_t(size);
  return true;
}

const Network& activeNetwork() { return NetworkStore[ActiveSlot]; }

bool useNetworkImage(const uint8_t* data, size_t size, char* reason, size_t reasonSize) {
  // A reference obtained from activeNetwork() before a switch keeps naming the old slot, which the
  // next parse overwrites.
  Network* spare = &NetworkStore[1 - ActiveSlot];
  if (!parseNetwork(data, size, spare, reason, reasonSize)) return false;
  ActiveSlot = 1 - ActiveSlot;
  return true;
}

bool useNetworkFile(const char* path, char* reason, size_t reasonSize) {
  struct stat info;
  if (stat(path, &info) != 0) return refuse(reason, reasonSize, "cannot open %s: %s", path, std::strerror(errno));
  // Checked before opening, since fopen can succeed on a directory and can block on a pipe.
  if (S_ISDIR(info.st_mode)) return refuse(reason, reasonSize, "%s is a directory", path);
  if (!S_ISREG(info.st_mode)) return refuse(reason, reasonSize, "%s is not a regular file", path);
  if (size_t(info.st_size) > MaxNetworkFileSize)
    return refuse(reason, reasonSize, "%s has %lld bytes, more than any network of ours", path,
                  (long long)info.st_size);

  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return refuse(reason, reasonSize, "cannot open %s: %s", path, std::strerror(errno));
  // The spare byte exposes a file that grew after stat: the read then returns more than the
  // expected size and the parser refuses it. It also gives an empty file a real buffer.
  std::vector<uint8_t> image(size_t(info.st_size) + 1);
  const size_t size = std::fread(image.data(), 1, image.size(), file.get());
  if (std::ferror(file.get())) return refuse(reason, reasonSize, "cannot read %s: %s", path, std::strerror(errno));
  return useNetworkImage(image.data(), size, reason, reasonSize);
}

void describeNetwork(const Network& network, char* text, size_t size) {
  std::snprintf(text, size, "%s (%u bytes, %dx2x%d squared clipped ReLU, %d output buckets, crc32 %08x)", network.name,
                network.fileSize, NetworkInputs, NetworkHidden, NetworkBuckets, network.checksum);
}
