// Fuzzes the INI number readers: ParseInt against a plain reference with saturation, and
// ParseReal never giving NaN and reading back what FormatReal wrote.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "profile.h"

namespace {

// Blanks, an optional sign and digits; saturates at the int range; 0 for anything else.
int ReferenceParseInt(std::string_view t) {
  std::size_t i = t.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  double v = 0;  // exact up to 2^53: far past where the int range saturates
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = std::min(v * 10 + (t[i] - '0'), 1e12);
  if (negative) v = -v;
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(profile::ParseInt(text) == ReferenceParseInt(text));

  const double real = profile::ParseReal(text);
  FUZZ_CHECK(!std::isnan(real));

  if (size >= 4) {
    std::int32_t n;
    std::memcpy(&n, data, 4);
    FUZZ_CHECK(profile::ParseInt(std::to_string(n)) == n);
  }
  if (size >= 9) {
    double x;
    std::memcpy(&x, data, 8);
    const int decimals = data[8] % 18;
    if (std::isfinite(x)) {
      const std::string written = profile::FormatReal(x, decimals);
      const double back = profile::ParseReal(written);
      // Off by at most half the last written digit, and the relative error of 17 digits.
      FUZZ_CHECK(std::fabs(back - x) <= 0.5 * std::pow(10.0, -decimals) + std::fabs(x) * 1e-15);
    }
  }
  return 0;
}
