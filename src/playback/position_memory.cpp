// Position memory: resume long media where it was left.
#include "position_memory.h"

#include "playback_settings.h"
#include "player.h"
#include "position_table.h"
#include "tempo.h"

namespace playback {

namespace {

// Position memory applies to media of this length (seconds).
bool Rememberable(double length) {
  const int minutes = Settings().RememberPosMinutes;
  return minutes > 0 && length >= minutes * 60.0;
}

// The length of what is loaded, 0 when nothing is.
double LoadedLength() {
  if (Player().output == 0) return 0;
  effects::TempoProcessor* tp = effects::CurrentTempoProcessor();
  return tp->IsActive() ? tp->GetLengthSeconds() : 0;
}

}  // namespace

double ResumePositionFor(const std::string& path, double length) {
  if (!Rememberable(length)) return 0;
  double stored = LoadPosition(path);
  return (stored > 0 && stored < length) ? stored : 0;
}

double ResumePosition(const std::string& path) { return ResumePositionFor(path, LoadedLength()); }

void SaveItemPositionAt(const std::string& path, double position, double length) {
  if (Rememberable(length)) SavePosition(path, position);
}

void SaveItemPosition(const std::string& path) {
  if (Player().output == 0) return;
  SaveItemPositionAt(path, effects::CurrentTempoProcessor()->GetPositionSeconds(), LoadedLength());
}

}  // namespace playback
