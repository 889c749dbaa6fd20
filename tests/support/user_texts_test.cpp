// No text a user hears or sees names a Windows file (".dll", ".exe") or the vendor of the Windows
// audio library that the audio layer stands in for: not the translation tables, not the readme,
// not any string literal of the program's sources (texts reach Tr and the log from literals in
// tables and return values too, so every literal counts; comments and identifiers do not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "translation_builtin.h"

namespace fs = std::filesystem;

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The Windows or vendor word found in `text`, or empty. "BASS" counts only in capitals: "Bass"
// is the low band of the equaliser.
std::string WindowsWord(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view ending : {".dll", ".exe"}) {
    for (std::size_t at = lower.find(ending); at != std::string::npos;
         at = lower.find(ending, at + 1)) {
      std::size_t after = at + ending.size();
      if (after == lower.size() || !IsWordChar(lower[after])) return std::string(ending);
    }
  }
  for (std::string_view word : {"bass_", "un4seen"}) {
    if (lower.find(word) != std::string::npos) return std::string(word);
  }
  if (text.find("BASS") != std::string_view::npos) return "BASS";
  return {};
}

struct Literal {
  int line;
  std::string text;  // as written, escapes kept; adjacent literals joined
};

// The string literals of C++ source text, comments and character literals left out.
std::vector<Literal> StringLiterals(const std::string& source) {
  std::vector<Literal> found;
  bool joinable = false;  // only blanks since the last literal ended
  int line = 1;
  const std::size_t n = source.size();
  auto add = [&](int at_line, std::string text) {
    if (joinable && !found.empty()) {
      found.back().text += text;
    } else {
      found.push_back({at_line, std::move(text)});
    }
    joinable = true;
  };
  for (std::size_t i = 0; i < n;) {
    char c = source[i];
    if (c == '\n') ++line;
    if (c == '/' && i + 1 < n && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '/' && i + 1 < n && source[i + 1] == '*') {
      std::size_t end = source.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      for (std::size_t k = i; k < end; ++k) line += source[k] == '\n';
      i = end;
      continue;
    }
    char before = i > 0 ? source[i - 1] : ' ';
    if (c == '"' && before == 'R') {  // R"delim( ... )delim"
      std::size_t open = source.find('(', i);
      if (open == std::string::npos) break;
      std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
      std::size_t end = source.find(close, open);
      if (end == std::string::npos) end = n;
      const int start_line = line;
      for (std::size_t k = i; k < end && k < n; ++k) line += source[k] == '\n';
      add(start_line, source.substr(open + 1, end - open - 1));
      i = end == n ? n : end + close.size();
      continue;
    }
    if (c == '"') {
      std::size_t k = i + 1;
      while (k < n && source[k] != '"' && source[k] != '\n') k += source[k] == '\\' ? 2 : 1;
      add(line, source.substr(i + 1, std::min(k, n) - i - 1));
      i = k + 1;
      continue;
    }
    // A quote after a letter or digit is a digit separator (1'000) or a prefix (L'x'): skipped.
    if (c == '\'' && !IsWordChar(before)) {
      std::size_t k = i + 1;
      while (k < n && source[k] != '\'' && source[k] != '\n') k += source[k] == '\\' ? 2 : 1;
      i = k + 1;
      joinable = false;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
    ++i;
  }
  return found;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const fs::path kSourceDir = SONDERLANE_SOURCE_DIR;

TEST(UserTexts, TheCheckFindsWindowsWordsOnlyWhereTheyAre) {
  struct Case {
    const char* text;
    const char* word;
  };
  const Case cases[] = {
      {"Check bass_aac.dll is in lib folder.", ".dll"},
      {"Failed to initialize BASS audio library.", "BASS"},
      {"MIDI playback settings (BASSMIDI):", "BASS"},
      {"present alongside Sonderlane.exe.", ".exe"},
      {"Download LIBMPV-2.DLL", ".dll"},
      {"see www.un4seen.com", "un4seen"},
      {"the bass_fx plug-in", "bass_"},
      {"E&Q (Bass/Mid/Treble)", ""},
      {"EQ Bass", ""},
      {"Select yt-dlp executable", ""},
      {"It looks for libmpv.so.2, then libmpv.so.1.", ""},
      {"a.dllx b.exe_", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsWord(c.text), c.word) << c.text;
}

TEST(UserTexts, LiteralsAreReadWithoutCommentsOrCharacters) {
  const std::string source =
      "// a comment may name BASS and x.dll\n"
      "/* and libbass.dll\n   here */ int n = 1'000; char q = '\"'; char e = '\\'';\n"
      "const char* a = \"first\" \"half.d\"\n  \"ll\";\n"
      "auto r = R\"x(raw \"BASS\" text)x\";\n"
      "std::string s = \"escaped \\\" quote\" + std::string(\"b\");\n";
  std::vector<Literal> got = StringLiterals(source);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].line, 4);
  EXPECT_EQ(got[0].text, "firsthalf.dll");
  EXPECT_EQ(got[1].line, 6);
  EXPECT_EQ(got[1].text, "raw \"BASS\" text");
  EXPECT_EQ(got[2].text, "escaped \\\" quote");
  EXPECT_EQ(got[3].text, "b");
  EXPECT_EQ(got[3].line, 7);
}

TEST(UserTexts, TranslationTablesNameNoWindowsFile) {
  std::size_t checked = 0;
  for (const BuiltinTranslation& entry : BuiltinTranslations()) {
    for (const char* text : {entry.key, entry.english, entry.french}) {
      if (text == nullptr) continue;
      ++checked;
      EXPECT_EQ(WindowsWord(text), "")
          << "in the translation of \"" << entry.key << "\": \"" << text << "\"";
    }
  }
  EXPECT_GT(checked, 1000u);
}

TEST(UserTexts, ReadmeNamesNoWindowsFile) {
  std::ifstream in(kSourceDir / "docs" / "readme.txt");
  ASSERT_TRUE(in) << kSourceDir / "docs" / "readme.txt";
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    EXPECT_EQ(WindowsWord(text), "") << "docs/readme.txt:" << number << ": " << text;
  }
}

TEST(UserTexts, SourceLiteralsNameNoWindowsFile) {
  std::size_t files = 0;
  bool saw_known_text = false;
  for (const auto& item : fs::recursive_directory_iterator(kSourceDir / "src")) {
    const std::string ext = item.path().extension().string();
    if (!item.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    ++files;
    for (const Literal& literal : StringLiterals(ReadFile(item.path()))) {
      saw_known_text |= literal.text == "Failed to start the audio output.";
      EXPECT_EQ(WindowsWord(literal.text), "")
          << fs::relative(item.path(), kSourceDir).string() << ":" << literal.line << ": \""
          << literal.text << "\"";
    }
  }
  EXPECT_GT(files, 50u);
  EXPECT_TRUE(saw_known_text) << "the scan did not reach the audio engine's start-up failure";
}

}  // namespace
