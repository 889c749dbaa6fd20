// The levelling stages: a fixed pool of slots, each the gain of one source, so the stage never
// allocates and its data never goes while the source is read. A slot is given again only once
// its source is freed (its handle no longer answers).
#include "level_stage.h"

#include <array>
#include <atomic>
#include <cmath>

#include "dsp_util.h"

namespace effects {

namespace {

struct Slot {
  // ---- UI thread ----
  audio::HSTREAM source = 0;
  unsigned generation = 0;
  // ---- set on the UI thread, read where the source is read ----
  std::atomic<float> target{1.0f};
  std::atomic<int> glide_frames{0};
  std::atomic<unsigned> change{0};  // raised with each new target
  int channels = 2;
  // ---- where the source is read ----
  dsp::Ramp gain{1.0f};
  unsigned seen = 0;
  bool started = false;  // a block went through: a change glides from now on
};

// More than the sources ever alive at once: the one heard, the one queued behind it, and one
// being freed.
std::array<Slot, 16> g_slots;
unsigned g_generation = 0;

bool Alive(audio::HSTREAM source) {
  audio::ChannelInfo info;
  return source && audio::ChannelGetInfo(source, &info);
}

void LevelProc(audio::HDSP, audio::DWORD, void* buffer, audio::DWORD length, void* user) {
  Slot& s = *static_cast<Slot*>(user);
  const unsigned change = s.change.load(std::memory_order_acquire);
  if (change != s.seen) {
    s.seen = change;
    // Nothing of the source was heard yet: its gain applies from its first sample.
    s.gain.SetTarget(s.target.load(std::memory_order_relaxed),
                     s.started ? s.glide_frames.load(std::memory_order_relaxed) : 0);
  }
  s.started = true;
  if (!s.gain.moving() && s.gain.value() == 1.0f) return;
  auto* x = static_cast<float*>(buffer);
  const int frames = static_cast<int>(length / sizeof(float)) / s.channels;
  for (int f = 0; f < frames; ++f) {
    const float g = s.gain.Next();
    for (int c = 0; c < s.channels; ++c) x[f * s.channels + c] *= g;
  }
}

}  // namespace

LevelStage AttachLevelStage(audio::HSTREAM source, float gain_db) {
  audio::ChannelInfo info;
  if (!audio::ChannelGetInfo(source, &info) || !(info.flags & audio::SAMPLE_FLOAT) || info.chans < 1) {
    return {};
  }
  for (int i = 0; i < static_cast<int>(g_slots.size()); ++i) {
    Slot& s = g_slots[static_cast<std::size_t>(i)];
    if (s.source && Alive(s.source)) continue;
    s.source = source;
    s.generation = ++g_generation;
    s.channels = static_cast<int>(info.chans);
    s.gain.Set(dsp::DbToGain(gain_db));
    s.target = s.gain.value();
    s.seen = s.change.load();
    s.started = false;
    if (!audio::ChannelSetDSP(source, LevelProc, &s, 0)) {
      s.source = 0;
      return {};
    }
    return {source, i, s.generation};
  }
  return {};
}

bool LevelStageAlive(const LevelStage& stage) {
  if (stage.slot < 0 || stage.slot >= static_cast<int>(g_slots.size())) return false;
  const Slot& s = g_slots[static_cast<std::size_t>(stage.slot)];
  return s.generation == stage.generation && s.source == stage.source && Alive(s.source);
}

void SetLevelStageGain(const LevelStage& stage, float gain_db, int glide_ms) {
  if (!LevelStageAlive(stage)) return;
  Slot& s = g_slots[static_cast<std::size_t>(stage.slot)];
  audio::ChannelInfo info;
  audio::ChannelGetInfo(s.source, &info);
  s.target.store(dsp::DbToGain(gain_db), std::memory_order_relaxed);
  s.glide_frames.store(static_cast<int>(static_cast<long long>(info.freq) * glide_ms / 1000),
                       std::memory_order_relaxed);
  s.change.fetch_add(1, std::memory_order_release);
}

}  // namespace effects
