// The network of the network flavour (docs/network.md): its architecture, the file
// format and the network in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eval/nnue/format.h"

#ifndef VELMORAN_NNUE_HIDDEN
#define VELMORAN_NNUE_HIDDEN 256
#endif
#ifndef VELMORAN_NNUE_BUCKETS
#define VELMORAN_NNUE_BUCKETS 8
#endif

constexpr int NetworkHidden = VELMORAN_NNUE_HIDDEN;
constexpr int NetworkBuckets = VELMORAN_NNUE_BUCKETS;

static_assert(NetworkHidden % 64 == 0, "the kernels work in blocks of 64 neurons");
static_assert(NetworkBuckets >= 1 && NetworkBuckets <= 32 && 32 % NetworkBuckets == 0);

struct Network {
  alignas(64) int16_t featureWeights[NetworkInputs][NetworkHidden];
  alignas(64) int16_t featureBiases[NetworkHidden];
  alignas(64) int16_t outputWeights[NetworkBuckets][2 * NetworkHidden];
  int32_t outputBiases[NetworkBuckets];
  uint32_t checksum;  // the file's
  uint32_t fileSize;
  char name[MaxNetworkName + 1];
};

// The exact size of a file of this binary's architecture with a name of that length.
constexpr size_t networkFileSize(size_t nameLength) {
  return networkFileSize(nameLength, NetworkHidden, NetworkBuckets);
}

// Parses a whole file image into *network. On a bad image returns false with the
// reason in `reason` and leaves *network unspecified.
bool parseNetwork(const uint8_t* data, size_t size, Network* network, char* reason, size_t reasonSize);

// The network in use: the compiled-in one until a file is loaded.
const Network& activeNetwork();
// Parses a file image beside the network in use; a whole, good one replaces it,
// otherwise the network in use stays and `reason` says why.
bool useNetworkImage(const uint8_t* data, size_t size, char* reason, size_t reasonSize);
// The same for a file, and for the compiled-in network (which fails only in a broken build).
bool useNetworkFile(const char* path, char* reason, size_t reasonSize);
bool useEmbeddedNetwork(char* reason, size_t reasonSize);
// "NAME (N bytes, 768x2x256 squared clipped ReLU, 8 output buckets)".
void describeNetwork(const Network& network, char* text, size_t size);
// Takes the compiled-in network at start-up; ends the process if it is broken.
void initNetwork();

// The compiled-in network file, from its first byte to one past its last.
extern "C" const uint8_t EmbeddedNetwork[];
extern "C" const uint8_t EmbeddedNetworkEnd[];
