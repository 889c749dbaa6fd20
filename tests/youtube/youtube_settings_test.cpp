// YouTube's group on real files: the stored yt-dlp path is never read; the one found at load is
// what the next save writes.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "settings_test_file.h"
#include "youtube_settings.h"

namespace {

// Fixture that runs the settings-file tests over the YouTube group, passing youtube::ResetSettings
// to the base as the group's reset.
class YouTubeSettingsFile : public testsupport::SettingsFileTest {
 protected:
  YouTubeSettingsFile()
      : SettingsFileTest({youtube::YouTubeSettingsGroup}, {youtube::ResetSettings}) {}
};

TEST_F(YouTubeSettingsFile, TheStoredYtDlpPathIsNeverUsed) {
  LoadFrom("[YouTube]\nYtdlpPath=/somewhere/else\nApiKey=k\n");
  EXPECT_EQ(youtube::Settings().YtdlpPath, "");  // none to be found
  EXPECT_EQ(youtube::Settings().ApiKey, "k");

  // An empty file at data/Sonderlane/yt-dlp under the test folder is enough for the next load to
  // find it, even though the stored path points elsewhere.
  const std::string data_copy = dir_.file("data/Sonderlane/yt-dlp");
  std::filesystem::create_directories(dir_.file("data/Sonderlane"));
  testsupport::WriteFileBytes(data_copy, "");
  LoadFrom("[YouTube]\nYtdlpPath=/somewhere/else\n");
  EXPECT_EQ(youtube::Settings().YtdlpPath, data_copy);
  // The save writes the path found at load, not the stored /somewhere/else.
  ASSERT_TRUE(SaveSettings());
  EXPECT_TRUE(
      testsupport::HasLine(testsupport::ReadFileText(portable_ini()), "YtdlpPath=" + data_copy));
}

TEST_F(YouTubeSettingsFile, TheSearchServiceHostIsAnHttpAddressOrTheDefault) {
  const struct {
    const char* stored;
    const char* read;
  } cases[] = {
      {"http://127.0.0.1:8091/", "http://127.0.0.1:8091"},
      {"https://example.org", "https://example.org"},
      {"", "https://www.googleapis.com"},
      {"ftp://example.org", "https://www.googleapis.com"},
      {"https://", "https://www.googleapis.com"},
  };
  for (const auto& c : cases) {
    LoadFrom(std::string("[YouTube]\nApiHost=") + c.stored + "\n");
    // Streaming the stored value names the failing case in the message.
    EXPECT_EQ(youtube::Settings().ApiHost, c.read) << c.stored;
  }
}

}  // namespace
