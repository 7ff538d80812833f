// Hand blending of premultiplied pixels, four and eight at a time, with
// pixman's rounding (see blend.h).
#include "platform/cairo/blend.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QL_BLEND_WIDE 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// pixman's arithmetic, so that blending here gives the bytes that cairo's
// own painting would: each of the four channels of x times a / 255, rounded,
// two channels at a time, then a saturating add of y.
inline uint32_t mul_add_un8x4(uint32_t x, uint32_t a, uint32_t y) {
  uint32_t rb = (x & 0x00ff00ffu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  uint32_t ag = ((x >> 8) & 0x00ff00ffu) * a + 0x00800080u;
  ag = ((ag + ((ag >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  rb += y & 0x00ff00ffu;
  ag += (y >> 8) & 0x00ff00ffu;
  rb |= 0x01000100u - ((rb >> 8) & 0x00010001u);
  ag |= 0x01000100u - ((ag >> 8) & 0x00010001u);
  return (rb & 0x00ff00ffu) | ((ag & 0x00ff00ffu) << 8);
}

#if defined(QL_BLEND_WIDE)
// Eight pixels of s over eight of d (d already ORed with the fill), with
// pixman's SSE2 arithmetic widened: AVX2 unpacks and packs within each
// 128-bit half, so each half is the four-pixel step of blend_row_narrow.
__attribute__((target("avx2"))) inline __m256i over8(__m256i sv, __m256i dv) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi16(0x0080);
  const __m256i spread = _mm256_set1_epi16(0x0101);
  // 255 - alpha in all four 16-bit channels of each pixel.
  const __m256i inv = _mm256_xor_si256(_mm256_srli_epi32(sv, 24), _mm256_set1_epi32(0xff));
  const __m256i inv2 = _mm256_or_si256(inv, _mm256_slli_epi32(inv, 16));
  const __m256i a_lo = _mm256_unpacklo_epi32(inv2, inv2);
  const __m256i a_hi = _mm256_unpackhi_epi32(inv2, inv2);
  __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), a_lo);
  __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), a_hi);
  lo = _mm256_mulhi_epu16(_mm256_adds_epu16(lo, round), spread);
  hi = _mm256_mulhi_epu16(_mm256_adds_epu16(hi, round), spread);
  return _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), sv);
}

__attribute__((target("avx2"))) inline bool opaque8(__m256i sv) {
  const __m256i ff = _mm256_set1_epi32(0xff);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(sv, 24), ff)) == -1;
}

__attribute__((target("avx2"))) void wide(const uint32_t* s, uint32_t* d, int n, uint32_t opaque) {
  if (n < 8) {
    blend_row_narrow(s, d, n, opaque);
    return;
  }
  const __m256i fill = _mm256_set1_epi32(int(opaque));
  // A row that is not a whole number of eights ends with eight pixels that
  // overlap the last whole eight: worked out from the target as it is
  // before the loop and stored after it, they give each pixel what one
  // pass gives it.
  const int tail = n - 8;
  __m256i tail_out = _mm256_setzero_si256();
  bool tail_due = false;
  if (n % 8 != 0) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + tail));
    if (!_mm256_testz_si256(sv, sv)) {
      tail_due = true;
      tail_out = opaque8(sv)
                     ? sv
                     : over8(sv, _mm256_or_si256(
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + tail)),
                                     fill));
    }
  }
  for (int k = 0; k + 8 <= n; k += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
    if (_mm256_testz_si256(sv, sv)) continue;  // all clear
    auto* dp = reinterpret_cast<__m256i*>(d + k);
    if (opaque8(sv)) {
      _mm256_storeu_si256(dp, sv);
      continue;
    }
    _mm256_storeu_si256(dp, over8(sv, _mm256_or_si256(_mm256_loadu_si256(dp), fill)));
  }
  if (tail_due) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + tail), tail_out);
}

using RowFn = void (*)(const uint32_t*, uint32_t*, int, uint32_t);

RowFn widest() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? wide : blend_row_narrow;
}
#else
using RowFn = void (*)(const uint32_t*, uint32_t*, int, uint32_t);
RowFn widest() {
  return blend_row_narrow;
}
#endif

const RowFn best_row = widest();

}  // namespace

// The vector loop does four pixels at a time with pixman's own SSE2
// arithmetic (x * a + 0x80, times 0x101, high half), which rounds as
// mul_add_un8x4 does, so both give the bytes cairo's painting would.
void blend_row_narrow(const uint32_t* s, uint32_t* d, int n, uint32_t opaque) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i ff = _mm_set1_epi32(0xff);
  const __m128i round = _mm_set1_epi16(0x0080);
  const __m128i spread = _mm_set1_epi16(0x0101);
  const __m128i fill = _mm_set1_epi32(int(opaque));
  for (; k + 4 <= n; k += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    const __m128i sa = _mm_srli_epi32(sv, 24);
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero));
    if (clear == 0xffff) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, ff)) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), sv);
      continue;
    }
    const __m128i dv = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)), fill);
    // 255 - alpha in all four 16-bit channels of each pixel.
    const __m128i inv = _mm_xor_si128(sa, ff);
    const __m128i inv2 = _mm_or_si128(inv, _mm_slli_epi32(inv, 16));
    const __m128i a_lo = _mm_unpacklo_epi32(inv2, inv2);
    const __m128i a_hi = _mm_unpackhi_epi32(inv2, inv2);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), a_lo);
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), a_hi);
    lo = _mm_mulhi_epu16(_mm_adds_epu16(lo, round), spread);
    hi = _mm_mulhi_epu16(_mm_adds_epu16(hi, round), spread);
    const __m128i out = _mm_adds_epu8(_mm_packus_epi16(lo, hi), sv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), out);
  }
#endif
  for (; k < n; ++k) {
    const uint32_t sv = s[k];
    const uint32_t sa = sv >> 24;
    if (sv == 0) continue;
    if (sa == 0xffu) {
      d[k] = sv;
      continue;
    }
    d[k] = mul_add_un8x4(d[k] | opaque, 0xffu - sa, sv);
  }
}

bool blend_row_wide(const uint32_t* s, uint32_t* d, int n, uint32_t opaque) {
#if defined(QL_BLEND_WIDE)
  if (best_row != wide) return false;
  wide(s, d, n, opaque);
  return true;
#else
  (void)s, (void)d, (void)n, (void)opaque;
  return false;
#endif
}

void blend_row(const uint32_t* s, uint32_t* d, int n, uint32_t opaque) {
  best_row(s, d, n, opaque);
}

}  // namespace platform
