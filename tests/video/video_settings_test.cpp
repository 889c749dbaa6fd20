// The video group on real files: an empty value is kept empty, a missing one is the default.
#include <gtest/gtest.h>

#include "settings_test_file.h"
#include "video_settings.h"

namespace {

class VideoSettingsFile : public testsupport::SettingsFileTest {
 protected:
  VideoSettingsFile() : SettingsFileTest({video::VideoSettingsGroup}, {video::ResetSettings}) {}
};

TEST_F(VideoSettingsFile, EmptyTextIsKeptEmpty) {
  LoadFrom("[Video]\nVideoOutput=\n");
  EXPECT_TRUE(video::Settings().VideoOutput.empty());
  LoadFrom("[Video]\nHardwareDecoding=0\n");
  EXPECT_EQ(video::Settings().VideoOutput, "gpu");
  EXPECT_FALSE(video::Settings().HardwareDecoding);
}

}  // namespace
