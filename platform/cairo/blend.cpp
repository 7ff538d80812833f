// Hand blending of premultiplied pixels, four and eight at a time, with
// pixman's rounding (see blend.h).
#include "platform/cairo/blend.h"

#include <algorithm>

// x86-64 always has SSE2, which the eight-at-a-time code leans on for short rows.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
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

// One pixel, as the vector steps blend it.
inline void blend1(uint32_t s, uint32_t& d, uint32_t opaque) {
  if (s == 0) return;
  d = s >> 24 == 0xffu ? s : mul_add_un8x4(d | opaque, 0xffu - (s >> 24), s);
}

#if defined(__SSE2__)
// Four pixels of s over four of d (d already ORed with the fill) with
// pixman's own SSE2 arithmetic (x * a + 0x80, times 0x101, high half),
// which rounds as mul_add_un8x4 does.
inline __m128i over4(__m128i sv, __m128i dv) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ff = _mm_set1_epi32(0xff);
  const __m128i round = _mm_set1_epi16(0x0080);
  const __m128i spread = _mm_set1_epi16(0x0101);
  // 255 - alpha in all four 16-bit channels of each pixel.
  const __m128i inv = _mm_xor_si128(_mm_srli_epi32(sv, 24), ff);
  const __m128i inv2 = _mm_or_si128(inv, _mm_slli_epi32(inv, 16));
  const __m128i a_lo = _mm_unpacklo_epi32(inv2, inv2);
  const __m128i a_hi = _mm_unpackhi_epi32(inv2, inv2);
  __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), a_lo);
  __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), a_hi);
  lo = _mm_mulhi_epu16(_mm_adds_epu16(lo, round), spread);
  hi = _mm_mulhi_epu16(_mm_adds_epu16(hi, round), spread);
  return _mm_adds_epu8(_mm_packus_epi16(lo, hi), sv);
}

inline bool opaque4(__m128i sv) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(sv, 24), _mm_set1_epi32(0xff))) == 0xffff;
}

inline bool clear4(__m128i sv) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(sv, _mm_setzero_si128())) == 0xffff;
}

// Four pixels at d: what blending s over them gives, or false when s is
// clear and they stay as they are.
inline bool blended4(const uint32_t* s, const uint32_t* d, __m128i fill, __m128i& out) {
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  if (clear4(sv)) return false;
  out = opaque4(sv)
            ? sv
            : over4(sv, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), fill));
  return true;
}
#endif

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
  if (n < 4) {
    for (int k = 0; k < n; ++k) blend1(s[k], d[k], opaque);
    return;
  }
  if (n < 8) {
    // Two fours that overlap, both worked out before either is stored.
    const __m128i fill = _mm_set1_epi32(int(opaque));
    __m128i first, last;
    const bool any_first = blended4(s, d, fill, first);
    const bool any_last = blended4(s + n - 4, d + n - 4, fill, last);
    if (any_first) _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first);
    if (any_last) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 4), last);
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

__attribute__((target("avx2"))) void wide_rows(const uint32_t* s, ptrdiff_t ss, uint32_t* d,
                                               ptrdiff_t ds, int n, int rows, uint32_t opaque) {
  for (int r = 0; r < std::min(rows, ROWS_AHEAD); ++r) prefetch_pixels(s + r * ss, d + r * ds, n);
  for (int r = 0; r < rows; ++r, s += ss, d += ds) {
    if (r + ROWS_AHEAD < rows) prefetch_pixels(s + ROWS_AHEAD * ss, d + ROWS_AHEAD * ds, n);
    wide(s, d, n, opaque);
  }
}
#endif

void narrow_rows(const uint32_t* s, ptrdiff_t ss, uint32_t* d, ptrdiff_t ds, int n, int rows,
                 uint32_t opaque) {
  for (int r = 0; r < std::min(rows, ROWS_AHEAD); ++r) prefetch_pixels(s + r * ss, d + r * ds, n);
  for (int r = 0; r < rows; ++r, s += ss, d += ds) {
    if (r + ROWS_AHEAD < rows) prefetch_pixels(s + ROWS_AHEAD * ss, d + ROWS_AHEAD * ds, n);
    blend_row_narrow(s, d, n, opaque);
  }
}

using RowFn = void (*)(const uint32_t*, uint32_t*, int, uint32_t);
using RowsFn = void (*)(const uint32_t*, ptrdiff_t, uint32_t*, ptrdiff_t, int, int, uint32_t);

// The widest code this processor runs, picked once.
struct Widest {
  RowFn row = blend_row_narrow;
  RowsFn rows = narrow_rows;
  Widest() {
#if defined(QL_BLEND_WIDE)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) row = wide, rows = wide_rows;
#endif
  }
};

const Widest widest;

}  // namespace

void blend_row_narrow(const uint32_t* s, uint32_t* d, int n, uint32_t opaque) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i fill = _mm_set1_epi32(int(opaque));
  for (; k + 4 <= n; k += 4) {
    __m128i out;
    if (blended4(s + k, d + k, fill, out)) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), out);
  }
#endif
  for (; k < n; ++k) blend1(s[k], d[k], opaque);
}

bool blend_row_wide(const uint32_t* s, uint32_t* d, int n, uint32_t opaque) {
#if defined(QL_BLEND_WIDE)
  if (widest.row != wide) return false;
  wide(s, d, n, opaque);
  return true;
#else
  (void)s, (void)d, (void)n, (void)opaque;
  return false;
#endif
}

void blend_row(const uint32_t* s, uint32_t* d, int n, uint32_t opaque) {
  widest.row(s, d, n, opaque);
}

void blend_rows(const uint32_t* s, ptrdiff_t ss, uint32_t* d, ptrdiff_t ds, int n, int rows,
                uint32_t opaque) {
  widest.rows(s, ss, d, ds, n, rows, opaque);
}

}  // namespace platform
