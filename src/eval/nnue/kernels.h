// The accumulator and output kernels, once per instruction set: plain C++ and the
// vector paths the compiler's target allows (AVX-512, AVX2, SSE4.1). Every path gives
// the same integers; the build uses the widest one, the tests compare each with plain.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "eval/nnue/network.h"

enum class SimdPath { Plain, Sse41, Avx2, Avx512 };

#if defined(__AVX512F__) && defined(__AVX512BW__)
#define VELMORAN_HAS_AVX512 1
constexpr SimdPath BuildPath = SimdPath::Avx512;
#elif defined(__AVX2__)
constexpr SimdPath BuildPath = SimdPath::Avx2;
#elif defined(__SSE4_1__)
constexpr SimdPath BuildPath = SimdPath::Sse41;
#else
constexpr SimdPath BuildPath = SimdPath::Plain;
#endif

// The largest product a clamped activation can make, a * a * O.
constexpr int64_t MaxNeuronProduct = int64_t(NetworkQA) * NetworkQA * MaxOutputWeight;

namespace kernels {

// Each path: a register type of int16 lanes, and an accumulator of the output's
// products (int32 lanes in the vector paths, where a lane adds Hidden / (Width / 2)
// products of one perspective and so cannot overflow; exact int64 in plain C++).
struct PlainOps {
  using Vec = int16_t;
  using Acc = int64_t;
  static constexpr int Width = 1;
  static Vec load(const int16_t* p) { return *p; }
  static void store(int16_t* p, Vec v) { *p = v; }
  static Vec add(Vec a, Vec b) { return int16_t(a + b); }
  static Vec sub(Vec a, Vec b) { return int16_t(a - b); }
  static Acc zero() { return 0; }
  static Acc dot(Acc acc, Vec x, Vec w) {
    const int64_t a = std::clamp<int>(x, 0, NetworkQA);
    return acc + a * a * w;
  }
  static int64_t total(Acc acc) { return acc; }
};

#if defined(__SSE4_1__)
struct Sse41Ops {
  using Vec = __m128i;
  using Acc = __m128i;
  static constexpr int Width = 8;
  static Vec load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(int16_t* p, Vec v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Acc zero() { return _mm_setzero_si128(); }
  static Acc dot(Acc acc, Vec x, Vec w) {
    const Vec a = _mm_min_epi16(_mm_max_epi16(x, _mm_setzero_si128()), _mm_set1_epi16(NetworkQA));
    return _mm_add_epi32(acc, _mm_madd_epi16(a, _mm_mullo_epi16(a, w)));
  }
  static int64_t total(Acc acc) {
    return int64_t(_mm_extract_epi32(acc, 0)) + _mm_extract_epi32(acc, 1) + _mm_extract_epi32(acc, 2) +
           _mm_extract_epi32(acc, 3);
  }
};
#endif

#if defined(__AVX2__)
struct Avx2Ops {
  using Vec = __m256i;
  using Acc = __m256i;
  static constexpr int Width = 16;
  static Vec load(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(int16_t* p, Vec v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Acc zero() { return _mm256_setzero_si256(); }
  static Acc dot(Acc acc, Vec x, Vec w) {
    const Vec a = _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), _mm256_set1_epi16(NetworkQA));
    return _mm256_add_epi32(acc, _mm256_madd_epi16(a, _mm256_mullo_epi16(a, w)));
  }
  static int64_t total(Acc acc) {
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    int64_t sum = 0;
    for (int32_t lane : lanes) sum += lane;
    return sum;
  }
};
#endif

#if defined(VELMORAN_HAS_AVX512)
struct Avx512Ops {
  using Vec = __m512i;
  using Acc = __m512i;
  static constexpr int Width = 32;
  static Vec load(const int16_t* p) { return _mm512_load_si512(p); }
  static void store(int16_t* p, Vec v) { _mm512_store_si512(p, v); }
  static Vec add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
  static Acc zero() { return _mm512_setzero_si512(); }
  static Acc dot(Acc acc, Vec x, Vec w) {
    const Vec a = _mm512_min_epi16(_mm512_max_epi16(x, _mm512_setzero_si512()), _mm512_set1_epi16(NetworkQA));
#if defined(__AVX512VNNI__)
    return _mm512_dpwssd_epi32(acc, a, _mm512_mullo_epi16(a, w));
#else
    return _mm512_add_epi32(acc, _mm512_madd_epi16(a, _mm512_mullo_epi16(a, w)));
#endif
  }
  static int64_t total(Acc acc) {
    alignas(64) int32_t lanes[16];
    _mm512_store_si512(lanes, acc);
    int64_t sum = 0;
    for (int32_t lane : lanes) sum += lane;
    return sum;
  }
};
#endif

// Defined for the plain path and for every path up to BuildPath.
template <SimdPath P>
struct OpsOf;
template <>
struct OpsOf<SimdPath::Plain> {
  using Type = PlainOps;
};
#if defined(__SSE4_1__)
template <>
struct OpsOf<SimdPath::Sse41> {
  using Type = Sse41Ops;
};
#endif
#if defined(__AVX2__)
template <>
struct OpsOf<SimdPath::Avx2> {
  using Type = Avx2Ops;
};
#endif
#if defined(VELMORAN_HAS_AVX512)
template <>
struct OpsOf<SimdPath::Avx512> {
  using Type = Avx512Ops;
};
#endif

}  // namespace kernels

// out = in + the added rows - the removed rows, one perspective's Hidden values.
template <SimdPath P, int Adds, int Subs>
void updateRows(int16_t* out, const int16_t* in, const int16_t* const* added, const int16_t* const* removed) {
  using Ops = typename kernels::OpsOf<P>::Type;
  for (int i = 0; i < NetworkHidden; i += Ops::Width) {
    typename Ops::Vec v = Ops::load(in + i);
    for (int a = 0; a < Adds; a++) v = Ops::add(v, Ops::load(added[a] + i));
    for (int s = 0; s < Subs; s++) v = Ops::sub(v, Ops::load(removed[s] + i));
    Ops::store(out + i, v);
  }
}

// out = bias + the sum of the rows.
template <SimdPath P>
void refreshRows(int16_t* out, const int16_t* bias, const int16_t* const* rows, int count) {
  using Ops = typename kernels::OpsOf<P>::Type;
  for (int i = 0; i < NetworkHidden; i += Ops::Width) {
    typename Ops::Vec v = Ops::load(bias + i);
    for (int r = 0; r < count; r++) v = Ops::add(v, Ops::load(rows[r] + i));
    Ops::store(out + i, v);
  }
}

// The exact sum of clamp(a, 0, QA)^2 * O over both perspectives, the side to move's first.
template <SimdPath P>
int64_t outputSum(const int16_t* stm, const int16_t* other, const int16_t* weights) {
  using Ops = typename kernels::OpsOf<P>::Type;
  static_assert(Ops::Width == 1 || NetworkHidden / (Ops::Width / 2) * MaxNeuronProduct <= INT32_MAX);
  typename Ops::Acc ours = Ops::zero(), theirs = Ops::zero();
  for (int i = 0; i < NetworkHidden; i += Ops::Width) ours = Ops::dot(ours, Ops::load(stm + i), Ops::load(weights + i));
  for (int i = 0; i < NetworkHidden; i += Ops::Width)
    theirs = Ops::dot(theirs, Ops::load(other + i), Ops::load(weights + NetworkHidden + i));
  return Ops::total(ours) + Ops::total(theirs);
}
