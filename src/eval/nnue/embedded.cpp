// The compiled-in network: the file named at configure time (VELMORAN_EVALFILE),
// included byte for byte by the assembler.
#include <cstdio>
#include <cstdlib>

#include "eval/nnue/network.h"

#ifndef VELMORAN_EVALFILE
#error "VELMORAN_EVALFILE names the network file to embed"
#endif

// The 64-byte alignment is that of the section address, not of the weights inside the file. The
// closing byte gives the end label storage of its own.
asm(".section .rodata\n"
    ".balign 64\n"
    ".global EmbeddedNetwork\n"
    ".type EmbeddedNetwork, @object\n"
    "EmbeddedNetwork:\n"
    ".incbin \"" VELMORAN_EVALFILE
    "\"\n"
    ".global EmbeddedNetworkEnd\n"
    ".type EmbeddedNetworkEnd, @object\n"
    "EmbeddedNetworkEnd:\n"
    ".byte 0\n"
    ".previous\n");

bool useEmbeddedNetwork(char* reason, size_t reasonSize) {
  // The size is the distance between the two labels, so the extra byte after the end label is not
  // part of the image.
  return useNetworkImage(EmbeddedNetwork, size_t(EmbeddedNetworkEnd - EmbeddedNetwork), reason, reasonSize);
}

void initNetwork() {
  char reason[256];
  if (!useEmbeddedNetwork(reason, sizeof reason)) {
    std::fprintf(stderr, "the compiled-in network is broken: %s\n", reason);
    std::exit(EXIT_FAILURE);
  }
}
