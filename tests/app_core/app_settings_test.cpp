// The application's group on real files: the language, cut to its longest value, goes to the
// language hook after reading.
#include <string>

#include <gtest/gtest.h>

#include "app_settings.h"
#include "settings_test_file.h"

namespace {

class AppSettingsFile : public testsupport::SettingsFileTest {
 protected:
  AppSettingsFile() : SettingsFileTest({app::AppSettingsGroup}, {app::ResetSettings}) {}
};

TEST_F(AppSettingsFile, LanguageIsCutToItsMaximum) {
  LoadFrom("[General]\nLanguage=english-long\n");
  EXPECT_EQ(app::Settings().Language, "english");
}

TEST_F(AppSettingsFile, LanguageGoesToTheApplier) {
  static std::string applied = "unset";
  SetLanguageApplier([](const std::string& code) { applied = code; });
  LoadFrom("[General]\nLanguage=fr\n");
  EXPECT_EQ(applied, "fr");
  LoadFrom("");
  EXPECT_EQ(applied, "");
}

}  // namespace
