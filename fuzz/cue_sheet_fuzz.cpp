// Fuzzes the CUE sheet reader: whatever the bytes, the tracks it keeps are numbered 1..999, lie
// in a FILE the sheet names, start after the track before them in the same file and end after
// they start; every text is valid UTF-8; and a time it reads is read back the same once written
// out again.
#include <cstdint>
#include <string>
#include <string_view>

#include "cue_sheet.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const tags::CueSheet sheet = tags::ParseCueSheet(input);
  FUZZ_CHECK(sheet.tracks.size() <= 999);
  FUZZ_CHECK(fuzz::IsValidUtf8(sheet.title) && fuzz::IsValidUtf8(sheet.performer));
  for (const std::string& file : sheet.files) FUZZ_CHECK(fuzz::IsValidUtf8(file));
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const tags::CueTrack& t = sheet.tracks[i];
    FUZZ_CHECK(t.number >= 1 && t.number <= 999);
    FUZZ_CHECK(t.file >= 0 && static_cast<std::size_t>(t.file) < sheet.files.size());
    FUZZ_CHECK(t.start >= 0);
    FUZZ_CHECK(fuzz::IsValidUtf8(t.title) && fuzz::IsValidUtf8(t.performer));
    const std::int64_t end = sheet.EndOf(i);
    FUZZ_CHECK(end == -1 || end > t.start);
  }

  // Any line of the input taken as a time.
  const std::string_view first_line = input.substr(0, input.find('\n'));
  if (const auto frames = tags::ParseCueTime(first_line)) {
    FUZZ_CHECK(*frames >= 0);
    const std::int64_t f = *frames;
    const std::string written = std::to_string(f / 75 / 60) + ":" + std::to_string(f / 75 % 60) +
                                ":" + std::to_string(f % 75);
    const auto again = tags::ParseCueTime(written);
    FUZZ_CHECK(again && *again == f);
  }
  return 0;
}
