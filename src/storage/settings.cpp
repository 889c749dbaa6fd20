// The process-wide settings record.
#include "settings.h"
#include "thread_check.h"

AppSettings& Settings() {
  SL_ASSERT_UI_THREAD();
  static AppSettings settings;
  return settings;
}
