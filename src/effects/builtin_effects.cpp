// Each built-in effect is the same adapter: a record of audio.h in, the DSP class's parameters
// out. The record read back is the one last taken, with every value as the effect limited it.
#include "builtin_effects.h"

#include <memory>

#include "compressor.h"
#include "dx8_reverb.h"
#include "echo.h"
#include "freeverb.h"
#include "fx.h"
#include "i3dl2_reverb.h"
#include "peak_eq.h"
#include "volume.h"

namespace effects {

namespace {

// `Dsp` processes the sound; `Record` is its parameter record; ToParams and FromParams translate.
template <typename Dsp, typename Record>
class Adapter final : public audio::Effect {
 public:
  using ToParams = bool (*)(const Record&, typename Dsp::Params*);
  using FromParams = void (*)(const typename Dsp::Params&, Record*);

  // Prepare runs before from_, so the record first read back holds the DSP's own default values;
  // fields that from_ does not write, such as channel or band, keep the zero that record_{} gave
  // them.
  Adapter(int rate, int channels, ToParams to, FromParams from) : to_(to), from_(from) {
    dsp_.Prepare(rate, channels);
    from_(dsp_.params(), &record_);
  }
  void Process(float* samples, int frames) override { dsp_.Process(samples, frames); }
  // The cast is unchecked, so `params` must point to the Record type this effect was registered
  // with.
  bool SetParameters(const void* params) override {
    const Record& r = *static_cast<const Record*>(params);
    // The copy starts from the current values, so any Params field that to_ leaves alone keeps its
    // value. Volume's converter, for one, sets only gain.
    typename Dsp::Params p = dsp_.params();
    // A refused record changes nothing: the DSP and record_ stay as they were.
    if (!to_(r, &p)) return false;
    dsp_.SetParams(p);
    // Copying the whole record keeps fields that from_ does not write. from_ then replaces the
    // rest with the limited values: a compressor ratio of 0.5 is read back as 1.
    record_ = r;
    from_(dsp_.params(), &record_);
    return true;
  }
  // This only copies the stored record, so it cannot fail.
  bool GetParameters(void* params) const override {
    *static_cast<Record*>(params) = record_;
    return true;
  }
  void Reset() override { dsp_.Reset(); }

 private:
  Dsp dsp_;
  Record record_{};
  ToParams to_;
  FromParams from_;
};

// Each effect created for `type` gets its own Adapter and DSP state; the converter pointers are
// shared by all of them.
template <typename Dsp, typename Record>
void Register(audio::DWORD type, typename Adapter<Dsp, Record>::ToParams to,
              typename Adapter<Dsp, Record>::FromParams from) {
  audio::RegisterEffect(type, [to, from](int rate, int channels) -> std::unique_ptr<audio::Effect> {
    return std::make_unique<Adapter<Dsp, Record>>(rate, channels, to, from);
  });
}

// Only every channel at once is offered: a record naming one channel is refused.
bool AllChannels(int channel) { return channel == audio::FX_ALL_CHANNELS; }

}  // namespace

void RegisterBuiltInEffects() {
  using dsp::Compressor;
  using dsp::Dx8Reverb;
  using dsp::Echo;
  using dsp::Freeverb;
  using dsp::I3dl2Reverb;
  using dsp::PeakEq;
  using dsp::Volume;

  Register<Freeverb, audio::FxFreeverb>(
      audio::FX_BFX_FREEVERB,
      [](const audio::FxFreeverb& r, Freeverb::Params* p) {
        // Any Freeverb mode other than 0 or 1 is refused before the DSP sees it.
        if (!AllChannels(r.channel) || (r.mode != 0 && r.mode != 1)) return false;
        *p = {r.dry_mix, r.wet_mix, r.room_size, r.damp, r.width, r.mode};
        return true;
      },
      [](const Freeverb::Params& p, audio::FxFreeverb* r) {
        r->dry_mix = p.dry;
        r->wet_mix = p.wet;
        r->room_size = p.room_size;
        r->damp = p.damp;
        r->width = p.width;
        r->mode = p.mode;
      });

  // There is no channel field here, so every record is accepted; the limits are those of
  // Dx8Reverb::SetParams.
  Register<Dx8Reverb, audio::FxDx8Reverb>(
      audio::FX_DX8_REVERB,
      [](const audio::FxDx8Reverb& r, Dx8Reverb::Params* p) {
        *p = {r.in_gain, r.reverb_mix, r.reverb_time, r.high_freq_rt_ratio};
        return true;
      },
      [](const Dx8Reverb::Params& p, audio::FxDx8Reverb* r) {
        *r = {p.in_gain_db, p.reverb_mix_db, p.reverb_time_ms, p.hf_rt_ratio};
      });

  Register<I3dl2Reverb, audio::FxI3dl2Reverb>(
      audio::FX_DX8_I3DL2REVERB,
      [](const audio::FxI3dl2Reverb& r, I3dl2Reverb::Params* p) {
        // The record's level fields are integers. Reading them back truncates toward zero, so a
        // stored room of -250.6 comes back as -250.
        p->room = static_cast<float>(r.room);
        p->room_hf = static_cast<float>(r.room_hf);
        p->room_rolloff_factor = r.room_rolloff_factor;
        p->decay_time = r.decay_time;
        p->decay_hf_ratio = r.decay_hf_ratio;
        p->reflections = static_cast<float>(r.reflections);
        p->reflections_delay = r.reflections_delay;
        p->reverb = static_cast<float>(r.reverb);
        p->reverb_delay = r.reverb_delay;
        p->diffusion = r.diffusion;
        p->density = r.density;
        p->hf_reference = r.hf_reference;
        return true;
      },
      [](const I3dl2Reverb::Params& p, audio::FxI3dl2Reverb* r) {
        r->room = static_cast<int>(p.room);
        r->room_hf = static_cast<int>(p.room_hf);
        r->room_rolloff_factor = p.room_rolloff_factor;
        r->decay_time = p.decay_time;
        r->decay_hf_ratio = p.decay_hf_ratio;
        r->reflections = static_cast<int>(p.reflections);
        r->reflections_delay = p.reflections_delay;
        r->reverb = static_cast<int>(p.reverb);
        r->reverb_delay = p.reverb_delay;
        r->diffusion = p.diffusion;
        r->density = p.density;
        r->hf_reference = p.hf_reference;
      });

  Register<Echo, audio::FxEcho4>(
      audio::FX_BFX_ECHO4,
      [](const audio::FxEcho4& r, Echo::Params* p) {
        if (!AllChannels(r.channel)) return false;
        *p = {r.dry_mix, r.wet_mix, r.feedback, r.delay, r.stereo};
        return true;
      },
      [](const Echo::Params& p, audio::FxEcho4* r) {
        r->dry_mix = p.dry;
        r->wet_mix = p.wet;
        r->feedback = p.feedback;
        r->delay = p.delay;
        r->stereo = p.stereo;
      });

  Register<Volume, audio::FxVolumeLevel>(
      audio::FX_BFX_VOLUME,
      [](const audio::FxVolumeLevel& r, Volume::Params* p) {
        // Only the gain is taken from the record.
        if (!AllChannels(r.channel)) return false;
        p->gain = r.volume;
        return true;
      },
      [](const Volume::Params& p, audio::FxVolumeLevel* r) { r->volume = p.gain; });

  Register<PeakEq, audio::FxPeakEq>(
      audio::FX_BFX_PEAKEQ,
      [](const audio::FxPeakEq& r, PeakEq::Params* p) {
        // Only band 0 exists, since the DSP has a single peak filter.
        if (!AllChannels(r.channel) || r.band != 0) return false;
        *p = {r.center, r.bandwidth, r.q, r.gain};
        return true;
      },
      [](const PeakEq::Params& p, audio::FxPeakEq* r) {
        r->center = p.center;
        r->bandwidth = p.bandwidth;
        r->q = p.q;
        r->gain = p.gain;
      });

  Register<Compressor, audio::FxCompressor2>(
      audio::FX_BFX_COMPRESSOR2,
      [](const audio::FxCompressor2& r, Compressor::Params* p) {
        // Out-of-range values are accepted here and limited by Compressor::SetParams, which also
        // turns a NaN into that control's default.
        if (!AllChannels(r.channel)) return false;
        *p = {r.gain, r.threshold, r.ratio, r.attack, r.release};
        return true;
      },
      [](const Compressor::Params& p, audio::FxCompressor2* r) {
        r->gain = p.gain;
        r->threshold = p.threshold;
        r->ratio = p.ratio;
        r->attack = p.attack;
        r->release = p.release;
      });
}

}  // namespace effects
