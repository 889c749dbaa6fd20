// Recording's group on real files: the format is limited to the four there are, the bitrate is
// read as written.
#include <gtest/gtest.h>

#include "recording_settings.h"
#include "settings_test_file.h"

namespace {

class RecordingSettingsFile : public testsupport::SettingsFileTest {
 protected:
  RecordingSettingsFile()
      : SettingsFileTest({recording::RecordingSettingsGroup}, {recording::ResetSettings}) {}
};

TEST_F(RecordingSettingsFile, FormatIsClampedAndBitrateIsNot) {
  LoadFrom("[Recording]\nFormat=9\n");
  EXPECT_EQ(recording::Settings().Format, 3);
  LoadFrom("[Recording]\nBitrate=-3\n");
  EXPECT_EQ(recording::Settings().Bitrate, -3);
  EXPECT_EQ(recording::Settings().Template, "%Y-%m-%d_%H-%M-%S");  // a missing key: the default
}

}  // namespace
