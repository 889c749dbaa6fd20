// Moving by the seek units (seconds to hours, tracks, chapters): the arrow keys, the unit cycle
// on comma and period, Home, and moving between chapters with their announcements.
#include "seek_units.h"

#include "chapters.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "speech.h"
#include "tr.h"
#include "transport.h"

namespace playback {

namespace {

// The index is zero-based but spoken one-based: index 0 titled "Intro" says "Chapter 1: Intro",
// and an untitled chapter says only its number.
void AnnounceChapter(std::size_t index, const Chapter& chapter) {
  Speak(chapter.title.empty() ? TrFormat("Chapter {0}", index + 1)
                              : TrFormat("Chapter {0}: {1}", index + 1, chapter.title));
}

// Amount is seconds for time units and a count of entries when tracks is true; label is the
// untranslated text spoken through Tr.
struct SeekUnit {
  double amount;
  const char* label;
  bool tracks;
};

// Indexes 0..11 as the settings switch them on; 12 (chapters) has no row.
constexpr SeekUnit kSeekUnits[12] = {
    {1, "1 second", false},     {5, "5 seconds", false},   {10, "10 seconds", false},
    {30, "30 seconds", false},  {60, "1 minute", false},   {300, "5 minutes", false},
    {600, "10 minutes", false}, {1800, "30 minutes", false}, {3600, "1 hour", false},
    {1, "1 track", true},       {5, "5 tracks", true},     {10, "10 tracks", true},
};
// One past the table, so loops running to kChapterUnit cover all 13 units, chapters included.
constexpr int kChapterUnit = 12;

// A unit counts only when switched on; chapters need ChapterSeek and loaded chapters, and track
// units need at least two entries.
bool UnitAvailable(int index) {
  const PlaybackSettings& s = Settings();
  if (index == kChapterUnit) return s.ChapterSeek && !Chapters().empty();
  if (index < 0 || index > 11 || !s.SeekUnits[index]) return false;
  return !kSeekUnits[index].tracks || ThePlaylist().entries.size() >= 2;
}

void SeekByUnit(int direction) {
  const PlaybackSettings& s = Settings();
  int unit = s.CurrentSeek;
  if (unit == kChapterUnit) {
    if (!Chapters().empty()) direction < 0 ? PreviousChapter() : NextChapter();
    return;
  }
  if (unit < 0 || unit > 11) return;
  const SeekUnit& u = kSeekUnits[unit];
  if (!u.tracks) {
    SeekRelative(direction * u.amount);
    return;
  }
  if (ThePlaylist().entries.size() >= 2) {
    SeekTracks(direction * static_cast<int>(u.amount));
    return;
  }
  // Track units need two entries: fall back to the first time unit that is switched on.
  for (int i = 0; i < 12; ++i) {
    if (s.SeekUnits[i] && !kSeekUnits[i].tracks) {
      SeekRelative(direction * kSeekUnits[i].amount);
      return;
    }
  }
}

}  // namespace

// A live stream has no position to move to: the seek commands say so.
bool RefusedForLiveStream() {
  if (!Player().live) return false;
  Speak(Tr("Not available for live streams"));
  return true;
}

void SeekBackward() {
  if (!RefusedForLiveStream()) SeekByUnit(-1);
}
void SeekForward() {
  if (!RefusedForLiveStream()) SeekByUnit(+1);
}
void SeekToBeginning() {
  if (!RefusedForLiveStream()) SeekAbsolute(0);
}

const char* SeekUnitLabel(int index) {
  if (index == kChapterUnit) return "1 chapter";
  return (index >= 0 && index < 12) ? kSeekUnits[index].label : "";
}

void CycleSeekUnit(int direction) {
  PlaybackSettings& s = Settings();
  int available = 0;
  for (int i = 0; i <= kChapterUnit; ++i) available += UnitAvailable(i) ? 1 : 0;
  // With nothing available the unit becomes index 1 and its label is spoken directly.
  if (available == 0) {
    s.CurrentSeek = 1;
    Speak(Tr("5 seconds"));
    return;
  }
  // A unit that was switched off or lost (chapters gone) moves to the lowest available one first,
  // so the step below starts from an available unit.
  if (!UnitAvailable(s.CurrentSeek)) {
    for (int i = 0; i <= kChapterUnit; ++i) {
      if (UnitAvailable(i)) {
        s.CurrentSeek = i;
        break;
      }
    }
  }
  // The step stops at the ends instead of wrapping: with units 1, 4 and 12 available and 12
  // current, moving forward keeps 12 and says it again.
  if (available > 1) {
    for (int i = s.CurrentSeek + direction; i >= 0 && i <= kChapterUnit; i += direction) {
      if (UnitAvailable(i)) {
        s.CurrentSeek = i;
        break;
      }
    }
  }
  SpeakSeekUnit();
}

void SpeakSeekUnit() { Speak(Tr(SeekUnitLabel(Settings().CurrentSeek))); }

// ---- Chapters as a unit ----

bool NextChapter() {
  std::vector<Chapter> list = Chapters();
  if (list.empty() || !Player().output) return false;
  double position = GetPosition();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The 0.5 second margin skips the chapter just reached: at 120.2 s, a chapter at 120 is passed
    // over. After the last chapter, nothing moves and false is returned.
    if (list[i].start > position + 0.5) {
      SeekAbsolute(list[i].start);
      AnnounceChapter(i, list[i]);
      return true;
    }
  }
  return false;
}

bool PreviousChapter() {
  std::vector<Chapter> list = Chapters();
  if (list.empty() || !Player().output) return false;
  double position = GetPosition();
  int i = -1;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].start <= position) i = static_cast<int>(k);
  }
  if (i < 0) {
    SeekAbsolute(0);
  } else if (position > list[i].start + 3) {
    SeekAbsolute(list[i].start);
    AnnounceChapter(i, list[i]);
  } else if (i > 0) {
    SeekAbsolute(list[i - 1].start);
    AnnounceChapter(i - 1, list[i - 1]);
  } else {
    SeekAbsolute(0);
    Speak(Tr("Beginning"));
  }
  return true;
}

}  // namespace playback
