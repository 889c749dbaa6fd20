// The denormal guard: the SSE control register where there is one.
#include "dsp_util.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define SL_HAVE_MXCSR 1
#endif

namespace effects::dsp {

#ifdef SL_HAVE_MXCSR
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr unsigned kFlushBits = 0x8040;
DenormalGuard::DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushBits); }
DenormalGuard::~DenormalGuard() { _mm_setcsr(saved_); }
#else
DenormalGuard::DenormalGuard() = default;
DenormalGuard::~DenormalGuard() = default;
#endif

}  // namespace effects::dsp
