// The speech speed-up stream's speed, as a multiple of real time, on two minutes of speech at
// 2x: plain Sonic and the nonlinear mode, driven as the tempo processor drives them (2048-frame
// writes, 4096-frame reads). References in the same run, on the same file: the Rubber Band
// command-line tool with its R2 engine (--fast) and its R3 engine (--fine), which also read and
// write the WAV files. Figures are CPU time (the tool's counted as a child process), best of three
// runs; wall-clock time beside them.
//   bench_speedy [SECONDS] [RATE] [CHANNELS]   (default 120 s of speech, 44100 Hz, 2 channels)
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "speech_stream.h"

namespace {

namespace fs = std::filesystem;
constexpr float kSpeed = 2.0f;
constexpr int kRuns = 3;

struct Cost {
  double cpu = 1e30, wall = 1e30;
};

double ChildCpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_CHILDREN, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec +
         (use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

double OwnCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Best of kRuns of `run`, CPU time from `cpu`.
Cost Measure(const std::function<bool()>& run, double (*cpu)()) {
  Cost best;
  for (int i = 0; i < kRuns; ++i) {
    const double c0 = cpu();
    const auto w0 = std::chrono::steady_clock::now();
    if (!run()) return Cost{};
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    best.cpu = std::min(best.cpu, cpu() - c0);
    best.wall = std::min(best.wall, wall);
  }
  return best;
}

// Sentences with pauses from espeak-ng, repeated and converted by ffmpeg to the wanted length
// and format.
bool MakeSpeech(const fs::path& dir, double seconds, int rate, int channels) {
  const std::string one = (dir / "one.wav").string();
  const std::string text =
      "Chapter three. The ferry left the harbour at dawn, heavy with mail and sleepy "
      "passengers. Nobody spoke. Then the engine coughed, once, twice, and fell silent. "
      "The captain listened, frowned, and went below without a word. Minutes passed. "
      "Somewhere a gull cried, and the boat turned slowly in the current.";
  if (std::system(("espeak-ng -s 170 -w '" + one + "' \"" + text + "\"").c_str()) != 0) return false;
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -stream_loop -1 -i '" +
                          one + "' -t " + std::to_string(seconds) + " -ar " +
                          std::to_string(rate) + " -ac " + std::to_string(channels) +
                          " -c:a pcm_s16le '" + (dir / "speech.wav").string() + "'";
  return std::system(cmd.c_str()) == 0;
}

// The samples of a 16-bit PCM WAV file that ffmpeg wrote.
bool ReadWav(const std::string& path, std::vector<float>& samples) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      const size_t end = std::min<size_t>(bytes.size(), at + 8 + size);
      for (size_t p = at + 8; p + 2 <= end; p += 2) {
        int16_t s;
        std::memcpy(&s, bytes.data() + p, 2);
        samples.push_back(s / 32768.0f);
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// The whole file through the stream; returns the output frames.
int64_t RunStream(const std::vector<float>& in, int rate, int channels, bool nonlinear) {
  auto stream = speedy::SpeechStream::Create(rate, channels);
  stream->SetSpeed(kSpeed);
  if (nonlinear) stream->EnableNonlinear(1.0f);
  std::vector<float> out(4096 * static_cast<size_t>(channels));
  const int64_t frames = static_cast<int64_t>(in.size() / channels);
  int64_t made = 0;
  for (int64_t at = 0; at < frames; at += 2048) {
    stream->Write(in.data() + at * channels, static_cast<int>(std::min<int64_t>(2048, frames - at)));
    for (int n; (n = stream->Read(out.data(), 4096)) > 0;) made += n;
  }
  stream->Flush();
  for (int n; (n = stream->Read(out.data(), 4096)) > 0;) made += n;
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
  const int rate = argc > 2 ? std::atoi(argv[2]) : 44100;
  const int channels = argc > 3 ? std::atoi(argv[3]) : 2;
  const fs::path dir = fs::temp_directory_path() / ("bench_speedy_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  if (!MakeSpeech(dir, seconds, rate, channels)) {
    std::fprintf(stderr, "espeak-ng or ffmpeg could not make the speech file\n");
    return 1;
  }
  const std::string wav = (dir / "speech.wav").string();
  std::vector<float> in;
  if (!ReadWav(wav, in) || in.empty()) {
    std::fprintf(stderr, "could not read %s\n", wav.c_str());
    return 1;
  }
  const double audio = static_cast<double>(in.size() / channels) / rate;
  std::printf("%.1f s of speech, %d Hz, %d channels, speed %.1f; best of %d runs\n", audio, rate,
              channels, kSpeed, kRuns);

  int64_t frames_out = 0;
  const Cost plain = Measure([&] { return (frames_out = RunStream(in, rate, channels, false)) > 0; },
                             OwnCpuSeconds);
  const double plain_out = static_cast<double>(frames_out) / rate;
  const Cost nonlinear = Measure(
      [&] { return (frames_out = RunStream(in, rate, channels, true)) > 0; }, OwnCpuSeconds);
  const double nonlinear_out = static_cast<double>(frames_out) / rate;
  auto rubberband = [&](const char* engine) {
    const std::string cmd = std::string("rubberband -q ") + engine + " -T " +
                            std::to_string(kSpeed) + " '" + wav + "' '" +
                            (dir / "rb.wav").string() + "' >/dev/null 2>&1";
    return Measure([&] { return std::system(cmd.c_str()) == 0; }, ChildCpuSeconds);
  };
  const Cost r2 = rubberband("--fast");
  const Cost r3 = rubberband("--fine");

  auto line = [&](const char* name, const Cost& c, const char* note) {
    if (c.cpu >= 1e29) {
      std::printf("%-24s  failed to run\n", name);
      return;
    }
    std::printf("%-24s  %7.3f s CPU  %7.1fx real time   (wall %7.3f s, %7.1fx)%s\n", name, c.cpu,
                audio / c.cpu, c.wall, audio / c.wall, note);
  };
  line("speedy, plain", plain, "");
  line("speedy, nonlinear", nonlinear, "");
  line("Rubber Band R2 (--fast)", r2, "  incl. WAV read and write");
  line("Rubber Band R3 (--fine)", r3, "  incl. WAV read and write");
  std::printf("output: plain %.2f s, nonlinear %.2f s (requested %.2f s)\n", plain_out,
              nonlinear_out, audio / kSpeed);
  if (r2.cpu < 1e29) {
    std::printf("speedy against R2: plain %.1fx, nonlinear %.1fx as fast\n", r2.cpu / plain.cpu,
                r2.cpu / nonlinear.cpu);
  }
  return 0;
}
