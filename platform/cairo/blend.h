// Hand blending of premultiplied ARGB32 pixels (OVER), for sprites and
// cached pictures painted 1:1: one row at a time, with pixman's own
// arithmetic, so that it gives the bytes cairo's painting would. The row
// code comes four pixels at a time (SSE2, with a pixel-at-a-time tail) and,
// where the processor runs it, eight at a time (AVX2); blend_row picks the
// widest once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// n source pixels s over n target pixels d. opaque is ORed into each
// target pixel first: a target without alpha reads as opaque (its pixels'
// unused top byte may be left as it was or set).
void blend_row(const uint32_t* s, uint32_t* d, int n, uint32_t opaque);

// A block of rows rows of n pixels each, source rows ss pixels apart and
// target rows ds apart, each row as blend_row blends it.
void blend_rows(const uint32_t* s, ptrdiff_t ss, uint32_t* d, ptrdiff_t ds, int n, int rows,
                uint32_t opaque);

// n source and target pixels asked for ahead of their blending: in a frame
// a sprite comes from memory the frame has not touched yet, and its rows,
// a few hundred bytes long, are too short for the processor to see in time
// where the next one starts.
inline void prefetch_pixels(const uint32_t* s, uint32_t* d, int n) {
  for (int k = 0; k < n; k += 16) {
    __builtin_prefetch(s + k);
    __builtin_prefetch(d + k, 1);
  }
  __builtin_prefetch(s + n - 1);
  __builtin_prefetch(d + n - 1, 1);
}

// Rows asked for ahead of the one being blended.
constexpr int ROWS_AHEAD = 4;

// The four-at-a-time code, on any processor.
void blend_row_narrow(const uint32_t* s, uint32_t* d, int n, uint32_t opaque);

// The eight-at-a-time code; false (nothing done) where the processor or
// the build has no AVX2.
bool blend_row_wide(const uint32_t* s, uint32_t* d, int n, uint32_t opaque);

}  // namespace platform
