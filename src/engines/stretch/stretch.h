// The spectral time-stretch and pitch-shift engine: a phase-locked phase vocoder that turns any
// number of input frames into exactly the number of output frames asked for, with an optional
// transposition that leaves the duration alone.
//
// Usage contract
// - Setup order: configure(), then setTransposeSemitones() as often as wanted, then process()
//   repeatedly. reset() forgets all audio heard so far (keeps the configuration).
// - configure() allocates; process(), reset() and setTransposeSemitones() never allocate, lock or
//   wait, so they may run on the mixing thread. The object is not thread-safe: its owner
//   serialises every call (the tempo processor holds its mutex around each one).
// - Samples are float, one array per channel (not interleaved).
// - process(inputs, n, outputs, m) maps the n input frames linearly onto the m output frames, so
//   the stretch ratio n / m may change from one call to the next (live tempo changes); n or m may
//   be 0 (input only stored, or output made from what is already held).
// - Latency: an input frame at time t reaches the output at t + inputLatency() (in input frames)
//   + outputLatency() (in output frames). A caller that wants the output aligned with the input
//   first feeds inputLatency() + outputLatency() frames and drops what comes out.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace stretch {

class Stretch {
 public:
  Stretch() = default;
  ~Stretch();
  Stretch(const Stretch&) = delete;
  Stretch& operator=(const Stretch&) = delete;

  // channels ≥ 1; block_samples is the analysis window (rounded up to a length the FFT handles
  // fast, at least 64); interval_samples the output hop between windows, kept between 1/16 and
  // 1/2 of the window (a smaller hop costs more and smears less; the usual choice is a quarter).
  // split_computation spreads each window's FFT work over the output of the hop before it, so no
  // single call carries a whole window's work, at the price of one hop more output latency.
  void configure(int channels, int block_samples, int interval_samples, bool split_computation);

  // Transposition in semitones (clamped to ±48). tonality_limit is a fraction of the sample rate
  // (0 = automatic: 0.18, about 8 kHz at 44.1 kHz): below it every frequency is multiplied by the
  // transposition factor, so harmonics stay harmonics; above it frequencies are moved by the
  // constant amount the limit itself moved, so hiss and sibilants keep their place in the
  // spectrum instead of being pushed past the top of the band or pulled down into a lisp.
  void setTransposeSemitones(float semitones, float tonality_limit);

  void reset();

  int inputLatency() const;
  int outputLatency() const;

  void process(const float* const* inputs, int input_frames, float* const* outputs,
               int output_frames);

  int channels() const { return channels_; }
  int blockSamples() const { return fft_size_; }
  int intervalSamples() const { return hop_; }

 private:
  using Complex = std::complex<float>;

  void StartStep(int64_t input_pos);
  void RunUnits(int up_to);
  void AnalyseChannel(int c);
  void ProcessSpectrum();
  void SynthesiseChannel(int c);
  void PushInput(const float* const* inputs, int from, int to);
  void CopyWindow(int c, int64_t end_pos, float* dst) const;
  float MapFrequency(float bin) const;
  void ReleasePlans();

  // Configuration (fixed by configure()).
  int channels_ = 0;
  int fft_size_ = 0;  // analysis and synthesis window length, in samples
  int bins_ = 0;      // fft_size_ / 2 + 1
  int hop_ = 0;       // output samples between windows
  bool split_ = false;
  void* forward_plan_ = nullptr;
  void* inverse_plan_ = nullptr;
  std::vector<float> window_;
  std::vector<float> ola_norm_;  // per position within a hop: 1 / (sum of window² · N)

  // Transposition.
  float transpose_ = 1.0f;
  float tonality_limit_ = 0.18f;  // fraction of the sample rate

  // Input history: the last hist_size_ input frames of every channel, in a ring.
  int hist_size_ = 0;
  std::vector<std::vector<float>> history_;
  int64_t input_count_ = 0;  // input frames ever pushed into the ring

  // Output overlap-add ring: out_size_ samples per channel, read position out_read_.
  int out_size_ = 0;
  std::vector<std::vector<float>> out_ring_;
  int64_t out_read_ = 0;  // output frames ever emitted (the ring index is this mod out_size_)
  int ready_ = 0;         // samples from out_read_ on that are complete
  int emitted_in_hop_ = 0;

  // The window being computed (one at a time; with split computation it is finished at the end
  // of the hop it was started in).
  struct Pending {
    bool active = false;
    int units_done = 0;
    int units_total = 0;
    int64_t input_pos = 0;  // the analysis window ends here (exclusive)
    int64_t frame_start = 0;  // output position the synthesised window starts at
    bool need_ref = false;   // a second analysis one hop back gives the phase advance
    int ref_distance = 0;    // input samples between the reference analysis and this one
  } pending_;
  std::vector<std::vector<float>> frame_in_;       // windowed input frames, per channel
  std::vector<std::vector<float>> frame_ref_in_;   // windowed reference frames, per channel
  std::vector<std::vector<Complex>> spectrum_;     // analysis of each channel
  std::vector<std::vector<Complex>> out_spectrum_;
  std::vector<Complex> ref_sum_;   // channel sum one reference distance back
  std::vector<float> time_buf_;

  // Spectral state carried from window to window.
  std::vector<Complex> prev_sum_;       // channel sum of the last analysis
  std::vector<Complex> prev_out_sum_;   // channel sum of the last synthesised spectrum
  std::vector<Complex> sum_;            // channel sum of the current analysis
  std::vector<float> power_;            // Σ|X_c|² of the current analysis
  std::vector<int> peaks_;
  std::vector<int> region_start_;       // per peak: first bin of its region
  std::vector<int> band_edges_;         // onset bands: first bin of each, then bins_
  std::vector<int> bin_band_;           // the onset band of every bin
  std::vector<bool> band_rose_;         // per band: its energy jumped in this window
  int64_t prev_input_pos_ = 0;
  bool have_prev_ = false;   // prev_* describe the window before this one
  bool reset_last_ = false;  // the last window was a phase reset (transient)
};

}  // namespace stretch
