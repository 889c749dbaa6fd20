// Fuzzes the INI reader and writer: the input as a profile file is read key by key, one key is
// changed and the profile serialised. Every key reads back as listed, a written value reads back
// as written (also after reloading the serialised file), and no line but the changed one moves.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "profile.h"
#include "utf8.h"

namespace {

// The serialised file as UTF-8 lines, each without the CRs at its end: a stray CR before a line
// end belongs to the line end, which a save writes in the file's one style.
std::vector<std::string> Lines(std::string_view file) {
  std::string text;
  if (file.substr(0, 3) == "\xEF\xBB\xBF") {
    text = file.substr(3);
  } else if (file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF") {
    text = text::Utf16ToUtf8(file.substr(2), file[0] == '\xFE');
  } else {
    text = file;
  }
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

bool IsUtf16(std::string_view file) {
  return file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/settings.ini";
  fuzz::WriteFile(path, data, size);
  const profile::Profile p(path);
  const std::string before = p.Serialize();

  // Every listed key reads back as listed (a few sections and keys: lookups are linear).
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::string> sections = p.Sections();
  if (sections.size() > 8) sections.resize(8);
  for (const std::string& s : sections) {
    FUZZ_CHECK(p.HasSection(s));
    auto entries = p.Entries(s);
    if (entries.size() > 16) entries.resize(16);
    for (const auto& [k, v] : entries) {
      FUZZ_CHECK(p.HasKey(s, k));
      FUZZ_CHECK(p.GetString(s, k, "\x01") == v);
      const std::string cut = p.GetString(s, k, "", v.size() % 5);
      FUZZ_CHECK(v.compare(0, cut.size(), cut) == 0);
      names.emplace_back(s, k);
    }
  }

  // Saving what was read, then reading that, gives the same file.
  profile::Profile reread;
  reread.LoadText(before);
  FUZZ_CHECK(Lines(reread.Serialize()) == Lines(before));

  // One change: a key of the file, or a new one, set to a value picked by the input.
  static const std::string kValues[] = {
      "",           "plain",   " padded ", "\"quoted\"",  "'single'",       "a=b;c", "tab\tin",
      "\xC3\xBC\xC3\xAF", "cut\rhere", "cut\nhere", std::string("nul\0x", 5), "[not a section]",
      "#not a comment"};
  const std::size_t pick = size % (names.size() + 2);
  std::string section = "Fuzz Section", key = "Key";
  if (pick < names.size()) std::tie(section, key) = names[pick];
  if (pick == names.size() + 1 && size > 0) {  // names from the input: may be refused
    std::string_view in(reinterpret_cast<const char*>(data), size);
    section = std::string(in.substr(0, 6));
    key = std::string(in.substr(in.size() / 2, 6));
  }
  std::string value = kValues[(size / 3) % std::size(kValues)];
  if (size % 4 == 0) {  // or the input's last bytes
    const std::size_t n = std::min<std::size_t>(size, 12);
    value.assign(reinterpret_cast<const char*>(data) + size - n, n);
  }

  profile::Profile edited = p;
  const bool ok = edited.SetString(section, key, value);
  const std::string after = edited.Serialize();
  // Names read from the file are accepted, unless empty or holding a CR inside.
  if (pick < names.size() && !section.empty() && (section + key).find('\r') == std::string::npos)
    FUZZ_CHECK(ok);
  if (!ok) {
    FUZZ_CHECK(after == before);
    return 0;
  }
  const std::string expected = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
  FUZZ_CHECK(edited.GetString(section, key, "\x01") == expected);
  profile::Profile reloaded;
  reloaded.LoadText(after);
  // A UTF-16 file holds only valid text: invalid UTF-8 in a name or value is written as U+FFFD.
  if (!IsUtf16(after) || fuzz::IsValidUtf8(section + key + expected))
    FUZZ_CHECK(reloaded.GetString(section, key, "\x01") == expected);

  // Untouched lines survive: the change replaced one line, inserted one, or appended a new
  // section (a blank line, the header, the entry).
  const std::vector<std::string> a = Lines(before), b = Lines(after);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const std::size_t removed = a.size() - head - tail, added = b.size() - head - tail;
  FUZZ_CHECK((removed == 0 && added <= 3) || (removed == 1 && added == 1));
  if (added > 0) {
    const std::string& line = b[head + added - 1];
    FUZZ_CHECK(line.find('=') != std::string::npos);
  }

  // Deleting the key removes it.
  profile::Profile deleted = p;
  deleted.DeleteKey(section, key);
  FUZZ_CHECK(!deleted.HasKey(section, key));
  return 0;
}
