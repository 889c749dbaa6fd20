// Internet radio's group on real files: the directories' addresses read, a missing, empty or
// non-http one taken as its default, trailing slashes dropped, and the addresses the searches
// use published after the read.
#include <gtest/gtest.h>

#include "radio_settings.h"
#include "settings_test_file.h"

namespace {

class RadioSettingsFile : public testsupport::SettingsFileTest {
 protected:
  RadioSettingsFile() : SettingsFileTest({radio::RadioSettingsGroup}, {radio::ResetSettings}) {}
};

TEST_F(RadioSettingsFile, HostsAreReadNormalisedAndPublished) {
  LoadFrom(
      "[Radio]\nRadioBrowserHost=http://127.0.0.1:8080//\nTuneInHost=ftp://tunein.example\n"
      "IHeartHost=\n");
  EXPECT_EQ(radio::Settings().RadioBrowserHost, "http://127.0.0.1:8080");
  EXPECT_EQ(radio::Settings().TuneInHost, radio::kDefaultTuneInHost);
  EXPECT_EQ(radio::Settings().IHeartHost, radio::kDefaultIHeartHost);
  const radio::DirectoryHosts hosts = radio::DirectoryHostsNow();
  EXPECT_EQ(hosts.radio_browser, "http://127.0.0.1:8080");
  EXPECT_EQ(hosts.tune_in, radio::kDefaultTuneInHost);
  EXPECT_EQ(hosts.iheart, radio::kDefaultIHeartHost);

  LoadFrom("[Radio]\nTuneInHost=HTTPS://opml.example.org:8443\nRadioBrowserHost=https://\n");
  EXPECT_EQ(radio::DirectoryHostsNow().tune_in, "HTTPS://opml.example.org:8443");
  EXPECT_EQ(radio::DirectoryHostsNow().radio_browser, radio::kDefaultRadioBrowserHost);

  // Saved as normalised.
  ASSERT_TRUE(SaveSettings());
  const std::string text = testsupport::ReadFileText(portable_ini());
  EXPECT_TRUE(testsupport::HasLine(text, "[Radio]"));
  EXPECT_TRUE(testsupport::HasLine(text, "RadioBrowserHost=https://de1.api.radio-browser.info"));
  EXPECT_TRUE(testsupport::HasLine(text, "TuneInHost=HTTPS://opml.example.org:8443"));
  EXPECT_TRUE(testsupport::HasLine(text, "IHeartHost=https://api.iheart.com"));

  radio::ResetSettings();
  EXPECT_EQ(radio::DirectoryHostsNow().tune_in, radio::kDefaultTuneInHost);
}

}  // namespace
