// Test support for the speech speed-up stream: running audio through it the way the tempo
// processor does, reading WAV files, and a spoken fixture made with espeak-ng.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media.h"
#include "speech_stream.h"

namespace speedytest {

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / channels : 0; }
  double seconds() const { return rate ? static_cast<double>(frames()) / rate : 0; }
};

// A 16-bit PCM WAV file; empty Audio when it is not one. espeak-ng writes a data size that may
// not match the file, so the data runs to the end of the file at most.
inline Audio ReadWav(const std::string& path) {
  Audio audio;
  std::vector<char> bytes = testsupport::ReadFileBytes(path);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return audio;
  int bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
      audio.channels = u16(at + 10);
      audio.rate = static_cast<int>(u32(at + 12));
      bits = u16(at + 22);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (bits != 16 || audio.channels == 0) return Audio();
      const size_t end = std::min<size_t>(bytes.size(), at + 8 + static_cast<size_t>(size));
      for (size_t p = at + 8; p + 2 <= end; p += 2) {
        int16_t s;
        std::memcpy(&s, bytes.data() + p, 2);
        audio.samples.push_back(s / 32768.0f);
      }
      audio.samples.resize(audio.frames() * audio.channels);
      return audio;
    }
    at += 8 + size + (size & 1);
  }
  return Audio();
}

inline bool HaveEspeak() { return testsupport::Run("command -v espeak-ng >/dev/null 2>&1") == 0; }

// Spoken sentences with pauses between them, from espeak-ng; empty when it failed.
inline Audio Speech(const testsupport::TempDir& dir) {
  const std::string path = dir.file("speech.wav");
  const std::string text =
      "Chapter one. The old lighthouse keeper climbed the stairs every evening, "
      "counting each step aloud. Forty two, forty three. Then he stopped, and listened. "
      "Somewhere below, the sea was striking the rocks, patient and slow. "
      "He lit the lamp, wrote the date in his book, and waited for the ships.";
  if (testsupport::Run("espeak-ng -s 165 -w '" + path + "' \"" + text + "\" >/dev/null 2>&1") !=
      0) {
    return Audio();
  }
  return ReadWav(path);
}

inline Audio Sine(double freq, double seconds, int rate, int channels, float amplitude = 0.5f) {
  Audio audio{rate, channels, {}};
  const size_t frames = static_cast<size_t>(seconds * rate);
  audio.samples.resize(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    const float v = amplitude * static_cast<float>(std::sin(2 * M_PI * freq * f / rate));
    for (int c = 0; c < channels; ++c) audio.samples[f * channels + c] = v;
  }
  return audio;
}

// Drives the stream as the tempo processor does: blocks of 2048 frames written, after each
// block everything ready read in pieces of up to `read_frames`; at the end a flush and the
// tail read.
inline std::vector<float> RunThrough(speedy::SpeechStream& stream, const Audio& in,
                                     int read_frames = 4096, int write_frames = 2048) {
  const int ch = stream.Channels();
  std::vector<float> out, piece(static_cast<size_t>(read_frames) * ch);
  auto drain = [&] {
    for (int n; (n = stream.Read(piece.data(), read_frames)) > 0;) {
      out.insert(out.end(), piece.begin(), piece.begin() + static_cast<size_t>(n) * ch);
    }
  };
  for (size_t at = 0; at < in.frames(); at += write_frames) {
    const int n = static_cast<int>(std::min<size_t>(write_frames, in.frames() - at));
    stream.Write(in.samples.data() + at * ch, n);
    drain();
  }
  stream.Flush();
  drain();
  return out;
}

}  // namespace speedytest
