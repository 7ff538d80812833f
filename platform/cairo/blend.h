// Hand blending of premultiplied ARGB32 pixels (OVER), for sprites and
// cached pictures painted 1:1: one row at a time, with pixman's own
// arithmetic, so that it gives the bytes cairo's painting would. The row
// code comes four pixels at a time (SSE2, with a pixel-at-a-time tail) and,
// where the processor runs it, eight at a time (AVX2); blend_row picks the
// widest once.
#pragma once

#include <cstdint>

namespace platform {

// n source pixels s over n target pixels d. opaque is ORed into each
// target pixel first: a target without alpha reads as opaque (its pixels'
// unused top byte may be left as it was or set).
void blend_row(const uint32_t* s, uint32_t* d, int n, uint32_t opaque);

// The four-at-a-time code, on any processor.
void blend_row_narrow(const uint32_t* s, uint32_t* d, int n, uint32_t opaque);

// The eight-at-a-time code; false (nothing done) where the processor or
// the build has no AVX2.
bool blend_row_wide(const uint32_t* s, uint32_t* d, int n, uint32_t opaque);

}  // namespace platform
