// Loudness levelling: which gain each source gets, the queue of files to measure and its worker.
#include "leveller.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "cue_tracks.h"
#include "dsp_chain.h"
#include "dsp_util.h"
#include "level_stage.h"
#include "log.h"
#include "loudness.h"
#include "loudness_settings.h"
#include "loudness_table.h"
#include "now_playing_lookups.h"
#include "shell.h"
#include "speech.h"
#include "tr.h"
#include "worker_threads.h"

namespace loudness {

namespace {

constexpr float kCeilingDb = -1.0f;   // the limiter's, and what a known peak is kept under
constexpr int kSwitchGlideMs = 20;    // the switch: as quick as a volume step
constexpr int kMeasuredGlideMs = 1500;  // a measurement arriving while the file plays: gently

// What is measured for an entry: the file, and the range of a CUE sheet's track.
struct Target {
  std::string key;   // the entry: its row in the table
  std::string path;  // the audio file
  double start = 0;
  double end = -1;
  bool cue_track = false;
};

// A source heard or queued, with what levelling knows of it.
struct Live {
  Target target;
  effects::LevelStage stage;
  bool resolved = false;                     // tags and the table were asked
  std::optional<effects::LoudnessGain> gain;  // nothing: not known (yet)
};

struct Job {
  Target target;
  FileStamp stamp;
};

std::vector<Live> g_live;
std::deque<Job> g_queue;
std::unique_ptr<ui::WorkerThreads> g_worker;
bool g_measuring = false;   // a job runs on the worker
std::string g_measuring_key;
unsigned g_run = 0;         // a result of an earlier run (before StopMeasuring) is dropped
int g_started = 0;

Target TargetOf(const std::string& entry) {
  Target t;
  t.key = entry;
  t.path = entry;
  if (const std::optional<playback::CueTrackInfo> track = playback::LookUpCueTrack(entry)) {
    t.path = track->audio_path;
    t.start = track->start;
    t.end = track->end;
    t.cue_track = true;
  }
  return t;
}

float AppliedDb(const Live& live) {
  return static_cast<float>(
      effects::AppliedGainDb(live.gain, Settings().LoudnessPreamp, effects::dsp::DbToGain(kCeilingDb)));
}

void StartNextJob();

void TakeResult(unsigned run, const Job& job, std::optional<effects::LoudnessMeasure> measure) {
  if (run != g_run) return;
  g_measuring = false;
  g_measuring_key.clear();
  if (measure) {
    if (!SaveMeasure(job.target.key, job.stamp, *measure)) {
      LogFailure("Loudness", "store", "the measurement of " + job.target.key + " could not be stored");
    }
    for (Live& live : g_live) {
      if (live.target.key != job.target.key || live.gain) continue;
      live.gain = effects::GainFromMeasure(*measure);
      if (Settings().Loudness) effects::SetLevelStageGain(live.stage, AppliedDb(live), kMeasuredGlideMs);
    }
  } else {
    LogFailure("Loudness", "measure", job.target.key + " could not be measured; it plays at the pre-amp");
  }
  StartNextJob();
}

void StartNextJob() {
  if (g_measuring || g_queue.empty() || !Settings().Loudness) return;
  Job job = std::move(g_queue.front());
  g_queue.pop_front();
  if (!g_worker) g_worker = std::make_unique<ui::WorkerThreads>();
  const unsigned run = g_run;
  const auto work = [run, job](const net::CancelToken& cancel) {
    std::optional<effects::LoudnessMeasure> measure =
        effects::MeasureLoudness(job.target.path, &cancel, job.target.start, job.target.end);
    if (cancel.Cancelled()) return;
    shell::PostTask(shell::UiTask([run, job, measure] { TakeResult(run, job, measure); }));
  };
  g_measuring_key = job.target.key;
  if (!g_worker->Start(work)) {
    LogFailure("Loudness", "thread", "no thread to measure " + job.target.key);
    g_measuring_key.clear();
    return;
  }
  g_measuring = true;
  ++g_started;
}

// Queues the entry's measurement unless it is queued or under way already.
void QueueMeasure(const Target& target) {
  if (g_measuring_key == target.key) return;
  for (const Job& job : g_queue) {
    if (job.target.key == target.key) return;
  }
  const std::optional<FileStamp> stamp = StampOf(target.path);
  if (!stamp) return;
  g_queue.push_back({target, *stamp});
  StartNextJob();
}

// Finds the gain of a live source: its tags, else the table, else a measurement is queued.
void Resolve(Live& live) {
  if (live.resolved) return;
  live.resolved = true;
  if (live.target.path.empty()) return;  // a CUE track whose audio file is missing
  // A CUE track's tags are the whole file's: its own range is measured instead.
  if (!live.target.cue_track) {
    const audio::HSTREAM s = live.stage.source;
    live.gain = effects::GainFromTags(playback::ReadTag(s, "REPLAYGAIN_TRACK_GAIN"),
                                      playback::ReadTag(s, "REPLAYGAIN_TRACK_PEAK"),
                                      playback::ReadTag(s, "R128_TRACK_GAIN"));
    if (live.gain) return;
  }
  if (const std::optional<FileStamp> stamp = StampOf(live.target.path)) {
    if (const auto measure = LoadMeasure(live.target.key, *stamp)) {
      live.gain = effects::GainFromMeasure(*measure);
      return;
    }
  }
  QueueMeasure(live.target);
}

void ForgetGone() {
  std::erase_if(g_live, [](const Live& live) { return !effects::LevelStageAlive(live.stage); });
}

}  // namespace

void OnSourceCreated(audio::HSTREAM source, const std::string& entry) {
  ForgetGone();
  Live live;
  live.target = TargetOf(entry);
  live.stage = effects::AttachLevelStage(source, 0.0f);
  if (live.stage.slot < 0) {
    LogFailure("Loudness", "stage", "no gain stage for " + entry);
    return;
  }
  if (Settings().Loudness) {
    // Made before the source is read: its gain applies from the first sample, no glide.
    Resolve(live);
    effects::SetLevelStageGain(live.stage, AppliedDb(live), 0);
  }
  g_live.push_back(std::move(live));
}

void SetLevelling(bool on) {
  Settings().Loudness = on;
  effects::SetLevellingLimiter(on);
  ForgetGone();
  for (Live& live : g_live) {
    if (on) Resolve(live);
    effects::SetLevelStageGain(live.stage, on ? AppliedDb(live) : 0.0f, kSwitchGlideMs);
  }
  if (on) {
    StartNextJob();
  } else {
    g_queue.clear();  // the one under way finishes and is stored
  }
}

void ToggleLevelling() {
  SetLevelling(!Settings().Loudness);
  Speak(Tr(Settings().Loudness ? "Loudness levelling on" : "Loudness levelling off"));
}

void StopMeasuring() {
  ++g_run;
  g_queue.clear();
  g_worker.reset();  // cancels the measurement and waits for its thread
  g_measuring = false;
  g_measuring_key.clear();
}

int MeasurementsStarted() { return g_started; }
bool MeasuringPending() { return g_measuring || !g_queue.empty(); }

}  // namespace loudness
