// Reading one row of the settings file with its rule, and writing it in its written form.
#include "settings_rows.h"

#include <strings.h>

#include <cfloat>
#include <cmath>

#include "profile.h"

namespace settingsfile {

namespace {

constexpr std::size_t kRealChars = 31;  // the longest real-number text read

// A NaN fails both comparisons and comes back unchanged.
double Limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Clamp goes through Limit in double: with min 1 and max 10, 15 reads as 10. ZeroOutside reads the
// same 15 as 0. Every other rule keeps the value read.
int NormaliseInt(const Row& r, int v) {
  switch (r.rule) {
    case Rule::Clamp:
      return static_cast<int>(Limit(v, r.min, r.max));
    case Rule::ZeroOutside:
      return (v < r.min || v > r.max) ? 0 : v;
    default:
      return v;
  }
}

// Percent rows store an integer: a fallback of 0.5 becomes the default 50, and a stored 75 reads
// as 0.75 before min..max applies.
float ReadReal(const profile::Profile& p, const Row& r, float fallback) {
  if (r.rule == Rule::Percent) {
    const int percent =
        p.GetInt(r.section, r.name, static_cast<int>(std::lround(fallback * 100.0)));
    return static_cast<float>(Limit(percent / 100.0, r.min, r.max));
  }
  // A missing key returns the fallback as it is, without the min..max limit.
  if (!p.HasKey(r.section, r.name)) return fallback;
  const std::string text = p.GetString(r.section, r.name, "", kRealChars);
  if (r.rule == Rule::ClampOrDefault && text.empty()) return fallback;
  double v = profile::ParseReal(text);
  if (r.rule == Rule::Clamp || r.rule == Rule::ClampOrDefault) v = Limit(v, r.min, r.max);
  // Keeps the narrowing cast finite: a parsed 1e300 becomes FLT_MAX.
  return static_cast<float>(Limit(v, -FLT_MAX, FLT_MAX));
}

// For example, name "Entry" with i 3 gives the key "Entry3".
std::string NumberedKey(const Row& r, std::size_t i) { return r.name + std::to_string(i); }

}  // namespace

// The visit picks the overload by the field's alternative and reads the fallback with std::get of
// that same alternative. A Row whose fallback holds another alternative throws
// std::bad_variant_access.
void ReadRow(const profile::Profile& p, const Row& r) {
  if (r.rule == Rule::NotRead) return;
  struct Reader {
    const profile::Profile& p;
    const Row& r;
    // Any nonzero integer reads as true; a true fallback becomes the default 1.
    void operator()(bool* f) const {
      *f = p.GetInt(r.section, r.name, *std::get<bool*>(r.fallback) ? 1 : 0) != 0;
    }
    void operator()(int* f) const {
      *f = NormaliseInt(r, p.GetInt(r.section, r.name, *std::get<int*>(r.fallback)));
    }
    void operator()(float* f) const { *f = ReadReal(p, r, *std::get<float*>(r.fallback)); }
    void operator()(std::string* f) const {
      *f = p.GetString(r.section, r.name, *std::get<std::string*>(r.fallback),
                       static_cast<std::size_t>(r.limit));
    }
    // Keys name0 to name(max-1) are read, and gaps close up: stored x0 and x2 give two entries. A
    // max of 0 reads nothing.
    void operator()(std::vector<std::string>* f) const {
      f->clear();  // empty values are skipped
      for (std::size_t i = 0; i < static_cast<std::size_t>(r.max); ++i) {
        std::string entry =
            p.GetString(r.section, NumberedKey(r, i), "", static_cast<std::size_t>(r.limit));
        if (!entry.empty()) f->push_back(std::move(entry));
      }
    }
  };
  std::visit(Reader{p, r}, r.field);
}

// NotRead rows are written too; only ReadRow skips them.
void WriteRow(profile::Profile& p, const Row& r) {
  struct Writer {
    profile::Profile& p;
    const Row& r;
    void operator()(bool* f) const { p.SetString(r.section, r.name, *f ? "1" : "0"); }
    void operator()(int* f) const { p.SetInt(r.section, r.name, *f); }
    void operator()(float* f) const {
      // For example, 0.755 is written as lround(75.5) = 76.
      if (r.rule == Rule::Percent)
        p.SetInt(r.section, r.name, static_cast<int>(std::lround(*f * 100.0)));
      else
        p.SetString(r.section, r.name, profile::FormatReal(*f, r.limit));
    }
    void operator()(std::string* f) const { p.SetString(r.section, r.name, *f); }
    // Clearing first removes the keys past the new length: five stored entries and three now leave
    // no key 3 or 4. Any other key in the section goes too. Entries past max are not written.
    void operator()(std::vector<std::string>* f) const {
      p.ClearSection(r.section);
      for (std::size_t i = 0; i < f->size() && i < static_cast<std::size_t>(r.max); ++i)
        p.SetString(r.section, NumberedKey(r, i), (*f)[i]);
    }
  };
  std::visit(Writer{p, r}, r.field);
}

std::string ServiceAddressOr(std::string address, const char* fallback) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  const bool https = strncasecmp(address.c_str(), "https://", 8) == 0;
  const bool http = strncasecmp(address.c_str(), "http://", 7) == 0;
  if (!(https && address.size() > 8) && !(http && address.size() > 7)) return fallback;
  return address;
}

}  // namespace settingsfile
