// Podcasts' group on real files: the iTunes address read and normalised like the radio
// directories' (an empty or non-http one is the default, trailing slashes dropped), the refresh
// period clamped, and both written in [Podcasts].
#include <gtest/gtest.h>

#include "podcast_settings.h"
#include "settings_test_file.h"

namespace {

class PodcastSettingsFile : public testsupport::SettingsFileTest {
 protected:
  PodcastSettingsFile()
      : SettingsFileTest({podcasts::PodcastSettingsGroup}, {podcasts::ResetSettings}) {}
};

TEST_F(PodcastSettingsFile, ITunesHostAndRefreshPeriodAreReadInRange) {
  const struct {
    const char* file;
    const char* host;
    int hours;
  } cases[] = {
      {"", podcasts::kDefaultITunesHost, 6},
      {"[Podcasts]\nITunesHost=http://127.0.0.1:8090//\nAutoRefreshHours=0\n",
       "http://127.0.0.1:8090", 0},
      {"[Podcasts]\nITunesHost=ftp://itunes.example\nAutoRefreshHours=-3\n",
       podcasts::kDefaultITunesHost, 0},
      {"[Podcasts]\nITunesHost=\nAutoRefreshHours=100000\n", podcasts::kDefaultITunesHost,
       podcasts::kMaxAutoRefreshHours},
      {"[Podcasts]\nITunesHost=https://\nAutoRefreshHours=abc\n", podcasts::kDefaultITunesHost, 0},
  };
  for (const auto& c : cases) {
    LoadFrom(c.file);
    EXPECT_EQ(podcasts::Settings().ITunesHost, c.host) << c.file;
    EXPECT_EQ(podcasts::Settings().AutoRefreshHours, c.hours) << c.file;
  }

  LoadFrom("[Podcasts]\nITunesHost=HTTPS://search.example:8443/\nAutoRefreshHours=12\n");
  ASSERT_TRUE(SaveSettings());
  const std::string text = testsupport::ReadFileText(portable_ini());
  EXPECT_TRUE(testsupport::HasLine(text, "[Podcasts]"));
  EXPECT_TRUE(testsupport::HasLine(text, "ITunesHost=HTTPS://search.example:8443"));
  EXPECT_TRUE(testsupport::HasLine(text, "AutoRefreshHours=12"));
}

}  // namespace
