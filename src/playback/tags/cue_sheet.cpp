// CUE sheets: decoding the text, then one pass over its lines with the FILE and TRACK they lie
// under.
#include "cue_sheet.h"

#include "ascii.h"
#include "utf8.h"

namespace tags {

namespace {

constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::size_t kMaxTracks = 999;
constexpr std::string_view kSpace = " \t";

std::string_view Trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

bool SameWord(std::string_view word, std::string_view command) {
  return text::EqualsNoCase(word, command);
}

// A whole number of decimal digits only, below `limit`; -1 otherwise.
std::int64_t Number(std::string_view digits, std::int64_t limit) {
  if (digits.empty() || digits.size() > 9) return -1;
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n < limit ? n : -1;
}

// The first word of `s` and what follows it, trimmed.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view s) {
  s = Trim(s);
  const auto end = s.find_first_of(kSpace);
  if (end == std::string_view::npos) return {s, {}};
  return {s.substr(0, end), Trim(s.substr(end))};
}

// A TITLE or PERFORMER value: what stands between the first and the last double quote (a title
// may hold quotes of its own), else the text as it is.
std::string_view Value(std::string_view rest) {
  if (rest.empty() || rest.front() != '"') return rest;
  const auto close = rest.rfind('"');
  return close == 0 ? rest.substr(1) : rest.substr(1, close - 1);
}

// A FILE value: the quoted name, else everything before the last word (the file type, WAVE, MP3,
// BINARY...), else the one word there is.
std::string_view FileName(std::string_view rest) {
  if (!rest.empty() && rest.front() == '"') return Value(rest);
  const auto last = rest.find_last_of(kSpace);
  return last == std::string_view::npos ? rest : Trim(rest.substr(0, last));
}

std::string Decode(std::string_view bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    return text::Utf16ToUtf8(bytes.substr(2), bytes[0] == '\xFE');
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return text::Utf8OrCp1252(bytes);
}

class Reader {
 public:
  void Line(std::string_view line) {
    const auto [command, rest] = SplitWord(line);
    if (SameWord(command, "FILE")) {
      // A track opened before the FILE line and still without its start begins in this file
      // (a pre-gap kept at the end of the file before, as rippers write "gaps appended").
      if (has_start_ || skipping_) {
        Commit();
        in_track_ = skipping_ = false;
      }
      sheet_.files.emplace_back(FileName(rest));
    } else if (SameWord(command, "TRACK")) {
      Commit();
      const std::int64_t number = Number(SplitWord(rest).first, 1000);
      in_track_ = true;
      skipping_ = number < 1;
      track_ = {};
      has_start_ = false;
      track_.number = static_cast<int>(number);
    } else if (skipping_) {
      // the lines of a track whose number could not be read
    } else if (SameWord(command, "TITLE")) {
      (in_track_ ? track_.title : sheet_.title) = std::string(Value(rest));
    } else if (SameWord(command, "PERFORMER")) {
      (in_track_ ? track_.performer : sheet_.performer) = std::string(Value(rest));
    } else if (SameWord(command, "INDEX") && in_track_) {
      const auto [index, time] = SplitWord(rest);
      const std::optional<std::int64_t> frames = ParseCueTime(SplitWord(time).first);
      if (Number(index, 100) == 1 && frames && !sheet_.files.empty() && !has_start_) {
        track_.start = *frames;
        track_.file = static_cast<int>(sheet_.files.size()) - 1;
        has_start_ = true;
      }
    }
  }

  CueSheet Finish() {
    Commit();
    return std::move(sheet_);
  }

 private:
  // Keeps the track read so far when it has a start after every earlier start in its file.
  void Commit() {
    if (!in_track_ || skipping_ || !has_start_ || sheet_.tracks.size() >= kMaxTracks) return;
    for (auto it = sheet_.tracks.rbegin(); it != sheet_.tracks.rend(); ++it) {
      if (it->file != track_.file) continue;
      if (it->start >= track_.start) return;
      break;
    }
    sheet_.tracks.push_back(std::move(track_));
    has_start_ = false;
  }

  CueSheet sheet_;
  CueTrack track_;
  bool in_track_ = false;  // lines now describe track_, not the album
  bool skipping_ = false;  // ... of a track that is not kept
  bool has_start_ = false;
};

}  // namespace

std::optional<std::int64_t> ParseCueTime(std::string_view text) {
  const auto first = text.find(':');
  const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::int64_t minutes = Number(text.substr(0, first), 100000000);
  const std::int64_t seconds = Number(text.substr(first + 1, second - first - 1), 60);
  const std::int64_t frames = Number(text.substr(second + 1), kCueFramesPerSecond);
  if (minutes < 0 || seconds < 0 || frames < 0) return std::nullopt;
  return (minutes * 60 + seconds) * kCueFramesPerSecond + frames;
}

std::int64_t CueSheet::EndOf(std::size_t i) const {
  if (i + 1 >= tracks.size() || tracks[i + 1].file != tracks[i].file) return -1;
  return tracks[i + 1].start;
}

CueSheet ParseCueSheet(std::string_view bytes) {
  const std::string text = Decode(bytes);
  Reader reader;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.size() <= kMaxLineBytes) reader.Line(line);
  }
  return reader.Finish();
}

}  // namespace tags
