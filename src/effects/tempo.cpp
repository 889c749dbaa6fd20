// The tempo processors and their factory.
#include "tempo.h"

#include "effect_settings.h"

namespace effects {

namespace {
// A single processor, made lazily by CurrentTempoProcessor.
std::unique_ptr<TempoProcessor> g_processor;  // UI thread only
// This is read only when a processor is made. Changing it does not replace one that exists.
int g_algorithm = 0;

std::unique_ptr<TempoProcessor> MakeProcessor(int id) {
  // Id 1 is speech speed-up, 2 is spectral stretch, and any other id is SoundTouch.
  switch (id) {
    case 1: return std::make_unique<SpeedyProcessor>();
    case 2: return std::make_unique<SignalsmithProcessor>();
    default: return std::make_unique<SoundTouchProcessor>();
  }
}

// Byte length or position of the stream in seconds; 0 when unknown.
double BytesToSeconds(audio::HSTREAM stream, audio::QWORD bytes) {
  // The audio layer's -1 error value, and any non-positive conversion, become 0.
  if (bytes == static_cast<audio::QWORD>(-1)) return 0;
  double s = audio::ChannelBytes2Seconds(stream, bytes);
  return s > 0 ? s : 0;
}
}  // namespace

TempoProcessor* CurrentTempoProcessor() {
  // A newly selected algorithm takes effect only after DestroyTempoProcessor clears the current
  // one.
  if (!g_processor) g_processor = MakeProcessor(g_algorithm);
  return g_processor.get();
}

// Ids outside 0..2 fall back to 0. For example, 5 selects SoundTouch.
void SelectTempoAlgorithm(int id) { g_algorithm = (id >= 0 && id <= 2) ? id : 0; }

void DestroyTempoProcessor() {
  if (!g_processor) return;
  // Release runs before destruction, so the output stream is freed first.
  g_processor->Release();
  g_processor.reset();
}

// ---- SoundTouchProcessor ----

SoundTouchProcessor::~SoundTouchProcessor() { Release(); }

audio::HSTREAM SoundTouchProcessor::Create(audio::HSTREAM source, float source_rate) {
  source_ = source;
  source_rate_ = source_rate;
  output_ = audio::TempoCreate(source, audio::SAMPLE_FLOAT | audio::FX_FREESOURCE);
  if (!output_) return 0;
  const EffectSettings& s = Settings();
  using namespace audio;
  // The options come first, then the stored tempo, pitch and rate, so values set before Create
  // carry into the new stream.
  ChannelSetAttribute(output_, ATTRIB_TEMPO_OPTION_USE_AA_FILTER, s.AntiAliasFilter ? 1.0f : 0.0f);
  ChannelSetAttribute(output_, ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, static_cast<float>(s.AAFilterLength));
  ChannelSetAttribute(output_, ATTRIB_TEMPO_OPTION_USE_QUICKALGO, s.QuickAlgorithm ? 1.0f : 0.0f);
  ChannelSetAttribute(output_, ATTRIB_TEMPO_OPTION_SEQUENCE_MS, static_cast<float>(s.SequenceMs));
  ChannelSetAttribute(output_, ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, static_cast<float>(s.SeekWindowMs));
  ChannelSetAttribute(output_, ATTRIB_TEMPO_OPTION_OVERLAP_MS, static_cast<float>(s.OverlapMs));
  ChannelSetAttribute(output_, ATTRIB_TEMPO_OPTION_PREVENT_CLICK, s.PreventClick ? 1.0f : 0.0f);
  ChannelSetAttribute(output_, ATTRIB_TEMPO, tempo_);
  ChannelSetAttribute(output_, ATTRIB_TEMPO_PITCH, pitch_);
  // ATTRIB_TEMPO_FREQ takes a sample rate. For example, rate 1.25 on a 44100 Hz source gives
  // 55125.
  ChannelSetAttribute(output_, ATTRIB_TEMPO_FREQ, rate_ * source_rate_);
  return output_;
}

void SoundTouchProcessor::Release() {
  if (output_) audio::StreamFree(output_);  // frees the source with it
  output_ = 0;
  source_ = 0;
}

// Each setter stores its value even without an output, so the next Create applies it.
void SoundTouchProcessor::SetTempo(float percent) {
  tempo_ = percent;
  if (output_) audio::ChannelSetAttribute(output_, audio::ATTRIB_TEMPO, tempo_);
}

void SoundTouchProcessor::SetPitch(float semitones) {
  pitch_ = semitones;
  if (output_) audio::ChannelSetAttribute(output_, audio::ATTRIB_TEMPO_PITCH, pitch_);
}

void SoundTouchProcessor::SetRate(float factor) {
  rate_ = factor;
  if (output_) audio::ChannelSetAttribute(output_, audio::ATTRIB_TEMPO_FREQ, rate_ * source_rate_);
}

// Length and position are those of the tempo stream itself, unlike the pull processors, which
// report the source.
double SoundTouchProcessor::GetLengthSeconds() const {
  if (!output_) return 0;
  return BytesToSeconds(output_, audio::ChannelGetLength(output_, audio::POS_BYTE));
}

double SoundTouchProcessor::GetPositionSeconds() const {
  if (!output_) return 0;
  return BytesToSeconds(output_, audio::ChannelGetPosition(output_, audio::POS_BYTE));
}

void SoundTouchProcessor::SetPositionSeconds(double seconds) {
  if (!output_) return;
  // Flushing drops what was buffered from before the seek. A failed conversion leaves the position
  // unchanged.
  audio::QWORD bytes = audio::ChannelSeconds2Bytes(output_, seconds);
  if (bytes == static_cast<audio::QWORD>(-1)) return;
  audio::ChannelSetPosition(output_, bytes, audio::POS_BYTE | audio::POS_FLUSH);
}

}  // namespace effects
