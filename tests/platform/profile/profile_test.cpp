// The INI layer on real files: Windows profile reading rules, edits that keep every foreign
// line, awkward bytes, and atomic replacement under injected failures.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "media.h"
#include "profile.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

using testsupport::ReadFileText;
using testsupport::WriteFileBytes;

// A string literal with its NUL bytes.
template <std::size_t N>
std::string Bytes(const char (&s)[N]) {
  // N counts the literal's final NUL, so N - 1 keeps every embedded NUL and drops only the
  // terminator. For example, Bytes("a\0b") has N = 4 and gives the three bytes a, NUL, b, where a
  // const char* constructor would stop after "a".
  return std::string(s, N - 1);
}

// Names of the files in `dir` other than `keep`.
std::vector<std::string> OtherFiles(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> out;
  // Entries are compared by file name alone, and the iterator never yields "." or "..". An empty
  // result therefore means no leftover temporary sits beside the kept file.
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != keep) out.push_back(e.path().filename().string());
  }
  return out;
}

// ---- Reading ----

struct ReadCase {
  // what labels the case for SCOPED_TRACE. file holds the exact bytes written to disk, kept as
  // std::string so that Bytes() cases keep their NULs. max is the length limit, with
  // profile::kNoLimit meaning none.
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  const char* def;
  std::size_t max;
  std::string expected;
};

TEST(ProfileRead, FollowsTheWindowsRules) {
  // 100 KB is far longer than any short line buffer. The cases below read such a line whole, or
  // cut it to exactly 259 bytes.
  const std::string big(100 * 1024, 'x');
  const ReadCase cases[] = {
      {"plain", "[A]\nk=v\n", "A", "k", "d", profile::kNoLimit, "v"},
      {"section and key ignore case", "[Playback]\nVolume=80\n", "pLAYBACK", "VOLUME", "d",
       profile::kNoLimit, "80"},
      {"missing key gives default", "[A]\nk=v\n", "A", "other", "d", profile::kNoLimit, "d"},
      {"missing section gives default", "[A]\nk=v\n", "B", "k", "d", profile::kNoLimit, "d"},
      {"empty value is a value", "[A]\nk=\n", "A", "k", "d", profile::kNoLimit, ""},
      {"blanks around names and value", "  [ A ]  \n \t k \t=  v w \t\n", "A", "k", "d",
       profile::kNoLimit, "v w"},
      {"double quotes removed", "[A]\nk=\"  v \"\n", "A", "k", "d", profile::kNoLimit, "  v "},
      {"single quotes removed", "[A]\nk='v'\n", "A", "k", "d", profile::kNoLimit, "v"},
      {"unmatched quote kept", "[A]\nk=\"v\n", "A", "k", "d", profile::kNoLimit, "\"v"},
      {"value holds '='", "[A]\nk=a=b\n", "A", "k", "d", profile::kNoLimit, "a=b"},
      {"inline ';' is part of the value", "[A]\nk=1 ; note\n", "A", "k", "d", profile::kNoLimit,
       "1 ; note"},
      {"value cut to max", "[A]\nk=abcdef\n", "A", "k", "d", 3, "abc"},
      {"default cut to max", "[A]\n", "A", "k", "defaults", 3, "def"},
      {"UTF-8 not split by the cut", "[A]\nk=\xC3\xA9t\xC3\xA9\n", "A", "k", "", 2, "\xC3\xA9t"},
      {"max 0 gives nothing", "[A]\nk=v\n", "A", "k", "d", 0, ""},
      {"Latin letters fold", "[\xC3\x89t\xC3\xA9]\nCl\xC3\xA9=1\n", "\xC3\xA9T\xC3\x89",
       "CL\xC3\x89", "d", profile::kNoLimit, "1"},
      {"Cyrillic letters fold", "[\xD0\x9F\xD1\x80\xD0\xBE]\nk=1\n", "\xD0\xBF\xD0\xA0\xD0\x9E",
       "K", "d", profile::kNoLimit, "1"},
      {"first duplicate key wins", "[A]\nk=1\nK=2\n", "A", "k", "d", profile::kNoLimit, "1"},
      {"duplicate section blocks are one section", "[A]\nx=1\n[B]\ny=2\n[a]\nk=3\n", "A", "k", "d",
       profile::kNoLimit, "3"},
      {"keys before any section are not read", "k=1\n[A]\n", "A", "k", "d", profile::kNoLimit, "d"},
      {"comment lines are not keys", "[A]\n;k=1\n#k=2\n", "A", "k", "d", profile::kNoLimit, "d"},
      {"'=' first is no key", "[A]\n=v\n", "A", "", "d", profile::kNoLimit, "d"},
      {"header without ']' is no header", "[A]\n[B\nk=1\n", "A", "k", "d", profile::kNoLimit, "1"},
      {"text after ']' ignored", "[A] trailing\nk=1\n", "A", "k", "d", profile::kNoLimit, "1"},
      {"CR LF line ends", "[A]\r\nk=v\r\nj=w\r\n", "A", "j", "d", profile::kNoLimit, "w"},
      {"no final newline", "[A]\nk=v", "A", "k", "d", profile::kNoLimit, "v"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "d", profile::kNoLimit, "v"},
      {"NUL ends the value", Bytes("[A]\nk=ab\0cd\nj=1\n"), "A", "k", "d", profile::kNoLimit, "ab"},
      {"NUL line does not hide the next", Bytes("[A]\n\0junk\nj=1\n"), "A", "j", "d",
       profile::kNoLimit, "1"},
      {"invalid UTF-8 kept as bytes", "[A]\nk=\xFF\xC3(\x80\n", "A", "k", "d", profile::kNoLimit,
       "\xFF\xC3(\x80"},
      {"100 KB line read whole", "[A]\nk=" + big + "\nj=1\n", "A", "k", "d", profile::kNoLimit,
       big},
      {"100 KB line cut", "[A]\nk=" + big + "\n", "A", "k", "d", 259, std::string(259, 'x')},
      {"binary junk around", Bytes("\x01\x02[\n]\n[A]\n\x7F=\xFE\nk=v\n"), "A", "k", "d",
       profile::kNoLimit, "v"},
  };
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case rewrites the same file, so no case can see data left by an earlier one.
    const std::string path = dir.file("case.ini");
    WriteFileBytes(path, c.file);
    // The loaded Profile and the one-shot ReadString must both give the expected value, so each
    // reading rule is checked through both entry points.
    profile::Profile p(path);
    EXPECT_EQ(p.GetString(c.section, c.key, c.def, c.max), c.expected);
    EXPECT_EQ(profile::ReadString(path, c.section, c.key, c.def, c.max), c.expected);
  }
}

TEST(ProfileRead, MissingFileGivesDefaultsAndIsNotCreated) {
  TempDir dir;
  const std::string path = dir.file("none.ini");
  profile::Profile p;
  // Load reports the missing file with false, yet the object still answers queries with the
  // caller's defaults.
  EXPECT_FALSE(p.Load(path));
  EXPECT_EQ(p.GetString("A", "k", "def"), "def");
  EXPECT_EQ(profile::ReadInt(path, "A", "k", 7), 7);
  // Deleting from a file that does not exist counts as success, and the next check shows nothing
  // was created.
  EXPECT_TRUE(profile::DeleteSection(path, "A"));  // nothing to change: nothing written
  EXPECT_FALSE(fs::exists(path));
}

TEST(ProfileRead, IntegersTakeLeadingDigitsAndEmptyGivesDefault) {
  TempDir dir;
  const std::string path = dir.file("n.ini");
  // The lines cover a leading blank and a sign, trailing junk, text with no digits, an empty
  // value, an explicit plus sign, and values beyond int range in both directions.
  WriteFileBytes(path, "[N]\na=42\nb= -17xyz\nc=abc\nd=\ne=99999999999\nf=+8\ng=-99999999999\n");
  profile::Profile p(path);
  EXPECT_EQ(p.GetInt("N", "a", 5), 42);
  EXPECT_EQ(p.GetInt("N", "b", 5), -17);
  // A present value with no digits gives 0, not the default. Only an empty value (d) or a missing
  // key falls back to 5.
  EXPECT_EQ(p.GetInt("N", "c", 5), 0);
  EXPECT_EQ(p.GetInt("N", "d", 5), 5);
  // 99999999999 does not fit in an int. It saturates to INT_MAX instead of wrapping, and g below
  // saturates to INT_MIN.
  EXPECT_EQ(p.GetInt("N", "e", 5), INT_MAX);
  EXPECT_EQ(p.GetInt("N", "f", 5), 8);
  EXPECT_EQ(p.GetInt("N", "g", 5), INT_MIN);
  EXPECT_EQ(p.GetInt("N", "missing", 5), 5);
}

// Compiles a locale whose decimal point is a comma into `dir` and switches LC_NUMERIC to it, as
// the GUI toolkit does for a French or German user. False when localedef is not available.
bool UseCommaLocale(const TempDir& dir) {
  // The locale source copies POSIX for character types and sets only LC_NUMERIC, with ',' as
  // decimal point and '.' as thousands separator.
  WriteFileBytes(dir.file("comma.src"),
       "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\nLC_NUMERIC\ndecimal_point \",\"\nthousands_sep "
       "\".\"\n"
       "grouping 3;3\nEND LC_NUMERIC\n");
  // Output is discarded. A failed localedef shows up only as setlocale failing or the format check
  // below failing.
  testsupport::Run("localedef -c -i " + dir.file("comma.src") + " -f ANSI_X3.4-1968 " +
                   dir.file("xx_COMMA") + " >/dev/null 2>&1");
  ::setenv("LOCPATH", dir.path().c_str(), 1);
  // LOCPATH makes setlocale look for xx_COMMA in the temporary folder, and a non-null result means
  // it loaded.
  bool ok = std::setlocale(LC_NUMERIC, "xx_COMMA") != nullptr;
  ::unsetenv("LOCPATH");
  // A loaded locale alone is not trusted. printf must really write 1.5 as "1,5", or the test would
  // not exercise the comma case at all.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  return ok && std::string(buf) == "1,5";
}

TEST(ProfileValues, RealsIgnoreTheLocale) {
  TempDir dir;
  // Without a working comma locale the test would prove nothing, so it is skipped rather than
  // passed.
  if (!UseCommaLocale(dir)) GTEST_SKIP() << "localedef could not make a decimal-comma locale";
  struct {
    const char* text;
    double expected;
  } reals[] = {
      {"1.5", 1.5},  {"  -0.25x", -0.25}, {"abc", 0}, {"", 0},
      {"1e3", 1000}, {"nan", 0},          {"inf", 0}, {"+7", 7},
  };
  // Under the comma locale, "1.5" still parses with '.' as the decimal point. Text strtod would
  // read as NaN or infinity gives 0, and blanks and trailing junk are treated as in GetInt.
  for (const auto& r : reals) EXPECT_DOUBLE_EQ(profile::ParseReal(r.text), r.expected) << r.text;
  EXPECT_EQ(profile::FormatReal(1.0, 2), "1.00");
  EXPECT_EQ(profile::FormatReal(0.5f, 3), "0.500");
  EXPECT_EQ(profile::FormatReal(-12.0, 1), "-12.0");
  EXPECT_EQ(profile::FormatReal(1.49f, 2), "1.49");
  EXPECT_EQ(profile::FormatReal(0.125, 2), "0.12");  // halfway rounds to even, as printf does
  // LC_NUMERIC is global to the process, so it is reset to "C" before later tests run.
  std::setlocale(LC_NUMERIC, "C");
}

// ---- Writing ----

const char kHandEdited[] =
    "; Sonderlane settings, edited by hand\r\n"
    "\r\n"
    "[Playback]\r\n"
    "; my favourite volume\r\n"
    "Volume = 80\r\n"
    "Shuffle=0\r\n"
    "\r\n"
    "[Foreign]\r\n"
    "Other=kept\r\n"
    "no equals sign here\r\n"
    "\r\n";

TEST(ProfileWrite, KeepsEveryLineItDoesNotChange) {
  TempDir dir;
  const std::string path = dir.file("s.ini");
  WriteFileBytes(path, kHandEdited);
  profile::Profile p(path);
  EXPECT_TRUE(p.SetString("PLAYBACK", "volume", "55"));  // replaced in place, key spelling kept
  EXPECT_TRUE(p.SetString("Playback", "Shuffle", "0"));  // same value: line untouched
  EXPECT_TRUE(p.SetString("Playback", "Rate", "1.00"));  // new key after the section's last key
  EXPECT_TRUE(p.SetString("Fresh", "Key", "x"));         // new section at the end
  ASSERT_TRUE(p.Save());
  // Every CR LF ending, the comment lines and the line without '=' survive byte for byte. Only
  // "Volume = 80" is rewritten, and it loses its blanks around '='. The new section goes after the
  // file's final blank line.
  EXPECT_EQ(ReadFileText(path),
            "; Sonderlane settings, edited by hand\r\n"
            "\r\n"
            "[Playback]\r\n"
            "; my favourite volume\r\n"
            "Volume=55\r\n"
            "Shuffle=0\r\n"
            "Rate=1.00\r\n"
            "\r\n"
            "[Foreign]\r\n"
            "Other=kept\r\n"
            "no equals sign here\r\n"
            "\r\n"
            "[Fresh]\r\n"
            "Key=x\r\n");
}

TEST(ProfileWrite, SectionOperations) {
  // Two blocks name the same section in different case, and [Other] holds key k twice. Together
  // they test how edits treat duplicates.
  const std::string file =
      "[RecentFiles]\n; "
      "list\nFile0=a\nFile1=b\n\n[Preset_Rock]\nPitch=1\n[Other]\nk=1\nk=2\n[preset_rock]\nTempo="
      "3\n";
  struct {
    const char* what;
    void (*edit)(profile::Profile&);
    const char* expected;
  } cases[] = {
      {"clear keeps header and comments",
       [](profile::Profile& p) { p.ClearSection("recentfiles"); },
       "[RecentFiles]\n; "
       "list\n\n[Preset_Rock]\nPitch=1\n[Other]\nk=1\nk=2\n[preset_rock]\nTempo=3\n"},
      {"delete removes every block of the section",
       [](profile::Profile& p) { p.DeleteSection("PRESET_ROCK"); },
       "[RecentFiles]\n; list\nFile0=a\nFile1=b\n\n[Other]\nk=1\nk=2\n"},
      {"delete key removes its duplicates too",
       [](profile::Profile& p) { p.DeleteKey("other", "K"); },
       "[RecentFiles]\n; "
       "list\nFile0=a\nFile1=b\n\n[Preset_Rock]\nPitch=1\n[Other]\n[preset_rock]\nTempo=3\n"},
      {"a write replaces the first duplicate only",
       [](profile::Profile& p) { p.SetString("Other", "k", "9"); },
       "[RecentFiles]\n; "
       "list\nFile0=a\nFile1=b\n\n[Preset_Rock]\nPitch=1\n[Other]\nk=9\nk=2\n[preset_rock]\nTempo="
       "3\n"},
      {"a new key joins the first block",
       [](profile::Profile& p) { p.SetString("Preset_rock", "Rate", "2"); },
       "[RecentFiles]\n; "
       "list\nFile0=a\nFile1=b\n\n[Preset_Rock]\nPitch=1\nRate=2\n[Other]\nk=1\nk=2\n[preset_rock]"
       "\nTempo=3\n"},
      {"clearing a missing section changes nothing",
       [](profile::Profile& p) { p.ClearSection("Nope"); },
       "[RecentFiles]\n; "
       "list\nFile0=a\nFile1=b\n\n[Preset_Rock]\nPitch=1\n[Other]\nk=1\nk=2\n[preset_rock]\nTempo="
       "3\n"},
  };
  TempDir dir;
  // Each case starts from the unedited file, so the expected texts do not depend on one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("ops.ini");
    WriteFileBytes(path, file);
    profile::Profile p(path);
    c.edit(p);
    // SaveIfChanged returns true even when nothing changed, as in the missing-section case, whose
    // file must come back identical.
    ASSERT_TRUE(p.SaveIfChanged());
    EXPECT_EQ(ReadFileText(path), c.expected);
  }
  // The one-shot calls behave the same.
  const std::string path = dir.file("oneshot.ini");
  WriteFileBytes(path, file);
  EXPECT_TRUE(profile::DeleteKey(path, "RecentFiles", "File1"));
  EXPECT_TRUE(profile::ClearSection(path, "Other"));
  EXPECT_TRUE(profile::DeleteSection(path, "Preset_Rock"));
  EXPECT_TRUE(profile::WriteString(path, "RecentFiles", "File1", "c"));
  EXPECT_EQ(ReadFileText(path), "[RecentFiles]\n; list\nFile0=a\nFile1=c\n\n[Other]\n");
}

TEST(ProfileWrite, ValuesReadBackAsWritten) {
  TempDir dir;
  const std::string path = dir.file("v.ini");
  // Reading trims blanks and strips a matching pair of quotes. These values therefore read back
  // unchanged only if SetString writes them in a form those rules give back exactly.
  const std::string values[] = {"plain",      "  leading",    "trailing\t",
                                "\"quoted\"", "'single'",     "a=b;c",
                                "",           "\xC3\xA9\xFF", std::string(100 * 1024, 'y')};
  profile::Profile p(path);
  for (std::size_t i = 0; i < std::size(values); ++i)
    ASSERT_TRUE(p.SetString("V", "k" + std::to_string(i), values[i]));
  // A line break in a value must not start a new line in the file. The value reads back cut at the
  // CR, and no key named Injected appears.
  ASSERT_TRUE(p.SetString("V", "cut", "first line\r\nInjected=1"));
  ASSERT_TRUE(p.Save());
  profile::Profile q(path);
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(q.GetString("V", "k" + std::to_string(i), "?"), values[i]);
  EXPECT_EQ(q.GetString("V", "cut", "?"), "first line");
  EXPECT_FALSE(q.HasKey("V", "Injected"));
}

TEST(ProfileWrite, RefusesNamesThatWouldBreakTheFile) {
  profile::Profile p;
  p.LoadText("[A]\nk=1\n");
  // Each rejected name would change the file's structure: an empty or ']'-holding section, a line
  // break, an empty key, '=' inside a key, or a key starting like a comment or a header.
  EXPECT_FALSE(p.SetString("", "k", "v"));
  EXPECT_FALSE(p.SetString("A]", "k", "v"));
  EXPECT_FALSE(p.SetString("A\nB", "k", "v"));
  EXPECT_FALSE(p.SetString("A", "", "v"));
  EXPECT_FALSE(p.SetString("A", "k=x", "v"));
  EXPECT_FALSE(p.SetString("A", ";k", "v"));
  EXPECT_FALSE(p.SetString("A", "[k", "v"));
  EXPECT_FALSE(p.SetString("A", "k\r", "v"));
  // Rejected calls leave no trace: changed() stays false and serialization gives back the loaded
  // text byte for byte.
  EXPECT_FALSE(p.changed());
  EXPECT_EQ(p.Serialize(), "[A]\nk=1\n");
}

TEST(ProfileWrite, AwkwardBytesSurviveAnEditElsewhere) {
  TempDir dir;
  const std::string path = dir.file("junk.ini");
  // The junk section holds a NUL inside a value, a line of invalid UTF-8 and a 100 KB line. None
  // of them may be altered by an edit in another section.
  const std::string junk =
      Bytes("[Junk]\nnul=a\0b\n\xFF\xFE\xC3(\n") + "long=" + std::string(100 * 1024, 'z') + "\n";
  WriteFileBytes(path, "\xEF\xBB\xBF" + junk + "[A]\nk=1");  // BOM, no final newline
  profile::Profile p(path);
  ASSERT_TRUE(p.SetString("A", "k", "2"));
  ASSERT_TRUE(p.Save());
  // The byte order mark and the junk come back verbatim. The last line, which had no terminator,
  // gains "\n" to match the file's other line ends.
  EXPECT_EQ(ReadFileText(path), "\xEF\xBB\xBF" + junk + "[A]\nk=2\n");
}

TEST(ProfileWrite, Utf16FilesStayUtf16) {
  TempDir dir;
  const std::string path = dir.file("wide.ini");
  // "[A]\r\nk=é\r\n" in UTF-16LE with its mark, as a Windows copy may have written it.
  WriteFileBytes(path, Bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0"));
  profile::Profile p(path);
  // The UTF-16LE text is read as UTF-8, so the single code unit 0xE9 comes back as the two bytes
  // C3 A9. Names still fold case.
  EXPECT_EQ(p.GetString("a", "K", ""), "\xC3\xA9");
  ASSERT_TRUE(p.SetString("A", "k", "x"));
  ASSERT_TRUE(p.Save());
  // The saved file keeps the UTF-16LE mark, encoding and CR LF line ends, with only the value
  // changed.
  EXPECT_EQ(ReadFileText(path), Bytes("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0x\0\r\0\n\0"));
}

// ---- Replacing the file ----

TEST(ProfileAtomic, InjectedFailuresLeaveTheOldFileAndNoTemporary) {
  struct {
    const char* what;
    int nth;
    int error;
  } faults[] = {
      {"write: disk full", 1, ENOSPC},
      {"fsync: I/O error", 2, EIO},
  };
  TempDir dir;
  const std::string path = dir.file("s.ini");
  const std::string old = "[A]\nk=old\n";
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    WriteFileBytes(path, old);
    profile::Profile p(path);
    p.SetString("A", "k", "new");
    // The nth write-side call now fails with the given errno. Per the case names, call 1 is the
    // write of the data and call 2 its fsync.
    profile::testing::FailNthWrite(f.nth, f.error);
    EXPECT_FALSE(p.Save());
    EXPECT_EQ(errno, f.error);  // the cause survives the clean-up
    // Injection is switched off before reading back, so the checks below and later saves are
    // unaffected.
    profile::testing::FailNthWrite(0, 0);
    EXPECT_EQ(ReadFileText(path), old);
    // Besides the old content surviving, no temporary may be left in the folder after the failed
    // save.
    EXPECT_TRUE(OtherFiles(dir.path(), "s.ini").empty());
  }
  WriteFileBytes(path, old);
  profile::Profile p(path);
  p.SetString("A", "k", "new");
  // The same edit with no injected fault succeeds. This shows the failures above came only from
  // the injection, and that a real replacement also leaves no temporary.
  EXPECT_TRUE(p.Save());
  EXPECT_EQ(ReadFileText(path), "[A]\nk=new\n");
  EXPECT_TRUE(OtherFiles(dir.path(), "s.ini").empty());
}

// Runs `attempt` as an unprivileged user when the test runs as root (root writes anywhere);
// returns its result, or -1 when privileges could not be dropped.
int AsUnprivilegedUser(bool (*attempt)(const std::string&), const std::string& path) {
  // A process that is not root is already limited by permissions, so attempt runs in-process; 1
  // means success, 0 failure.
  if (::geteuid() != 0) return attempt(path) ? 1 : 0;
  // The privilege drop happens in a child, so the test process keeps root for its clean-up.
  pid_t pid = ::fork();
  if (pid == 0) {
    struct passwd* nobody = ::getpwnam("nobody");
    // 65534 is used when no "nobody" entry exists.
    uid_t uid = nobody ? nobody->pw_uid : 65534;
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The group must be changed before the user, because after setuid the process may no longer
    // change its group. Exit 3 marks a failed drop.
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    ::_exit(attempt(path) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only exit codes 0 and 1 are results. Code 3 or an abnormal end both map to -1.
  return WIFEXITED(status) && WEXITSTATUS(status) < 2 ? WEXITSTATUS(status) : -1;
}

TEST(ProfileAtomic, WriteFailuresReturnFalseQuietly) {
  TempDir dir;
  // Others get execute permission on the folder, so the unprivileged child can reach the subfolder
  // inside it.
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path ro = dir.path() / "readonly";
  fs::create_directory(ro);
  const std::string path = (ro / "s.ini").string();
  WriteFileBytes(path, "[A]\nk=old\n");
  // The subfolder can be read and entered but not written. No temporary can be created next to
  // s.ini, so an atomic replace must fail.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  int r = AsUnprivilegedUser(
      [](const std::string& p) { return profile::WriteString(p, "A", "k", "new"); }, path);
  // Write permission is restored before any check, so TempDir can still remove the subfolder.
  fs::permissions(ro, fs::perms::owner_all);
  if (r < 0) GTEST_SKIP() << "cannot drop root privileges here; the read-only case needs them";
  // 0 means WriteString returned false without the process failing.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(ReadFileText(path), "[A]\nk=old\n");
  EXPECT_TRUE(OtherFiles(ro, "s.ini").empty());

  // A folder that does not exist, and a path whose "folder" is a file; errno tells which.
  EXPECT_FALSE(profile::WriteString(dir.file("missing/s.ini"), "A", "k", "v"));
  EXPECT_EQ(errno, ENOENT);
  // path names a regular file, so using it as a folder gives ENOTDIR.
  EXPECT_FALSE(profile::WriteString(path + "/s.ini", "A", "k", "v"));
  EXPECT_EQ(errno, ENOTDIR);
  // A path that exists but is not a readable file is never replaced.
  fs::create_directory(dir.path() / "adir.ini");
  // A directory named like a profile cannot be read as a file. The write is refused with EISDIR,
  // and the directory is left in place.
  EXPECT_FALSE(profile::WriteString(dir.file("adir.ini"), "A", "k", "v"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir.path() / "adir.ini"));
  // errno is cleared so that ENOENT can only come from Save itself.
  errno = 0;
  EXPECT_FALSE(profile::Profile().Save());  // no path
  EXPECT_EQ(errno, ENOENT);
}

TEST(ProfileAtomic, KeepsModeFollowsLinksAndSweepsStaleTemporaries) {
  TempDir dir;
  const std::string real = dir.file("real.ini"), link = dir.file("link.ini");
  WriteFileBytes(real, "[A]\nk=1\n");
  ::chmod(real.c_str(), 0640);
  // The link target is relative, so it resolves inside the temporary folder.
  fs::create_symlink("real.ini", link);
  // A temporary left by a writer killed long ago, and one of a writer that may still run.
  const std::string stale = dir.file(".real.ini.0123456789ab.tmp"),
                    fresh = dir.file(".real.ini.ba9876543210.tmp");
  WriteFileBytes(stale, "half");
  WriteFileBytes(fresh, "half");
  // Only the stale temporary is backdated by an hour. The fresh one keeps its current time, as if
  // its writer were still running.
  struct utimbuf old_time = {::time(nullptr) - 3600, ::time(nullptr) - 3600};
  ::utime(stale.c_str(), &old_time);

  ASSERT_TRUE(profile::WriteString(link, "A", "k", "2"));
  // Writing through the link replaces the target file, and the link stays a symlink.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileText(real), "[A]\nk=2\n");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The replaced file keeps its 0640 mode instead of taking the mode of a new temporary.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The hour-old temporary is removed by the write, while the recent one is left for the writer
  // that may still own it.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

}  // namespace
