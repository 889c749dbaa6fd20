// The stretch engine's speed as a multiple of real time (seconds of source audio per second of
// CPU), on a generated 2-minute 44.1 kHz stereo speech file at tempo 1.5x and 2x, against Rubber
// Band's R2 ("fast") and R3 ("fine") engines run through the rubberband program on the same file
// in the same run. The program's time includes reading and writing the WAV files, so a plain
// read-and-write of the file by ffmpeg is timed as well and taken off. Ours is driven as the tempo
// processor drives it (1024-frame blocks, both presets) on samples already in memory. Each figure
// is the best of three runs; CPU time is counted (Rubber Band may use a second thread: its wall
// time is printed beside). The 90th-percentile time of one call of ours is printed too.
//   bench_stretch [SECONDS]   (default 120 s of audio)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stretch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kRuns = 3;

struct Cost {
  double cpu = 1e9;         // seconds
  double wall = 1e9;        // seconds
  double heavy_call = 1e9;  // seconds, 90th percentile of one process() call (ours only)
};

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double OwnCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Runs a command kRuns times and keeps the lowest CPU and wall times; false if it failed.
bool TimeCommand(const std::string& command, Cost& best) {
  for (int run = 0; run < kRuns; ++run) {
    double cpu0 = ChildCpuSeconds();
    auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0) return false;
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    best.cpu = std::min(best.cpu, ChildCpuSeconds() - cpu0);
    best.wall = std::min(best.wall, wall);
  }
  return true;
}

Cost TimeOurs(const std::vector<std::vector<float>>& in, double speed, int block, int interval,
              bool split) {
  Cost best;
  const size_t frames = in[0].size();
  std::vector<std::vector<float>> out(2, std::vector<float>(10241));
  for (int run = 0; run < kRuns; ++run) {
    stretch::Stretch s;
    s.configure(2, block, interval, split);
    double cpu0 = OwnCpuSeconds();
    auto t0 = Clock::now();
    std::vector<double> calls;
    calls.reserve(frames / 1024 + 1);
    for (size_t pos = 0; pos + 1024 <= frames; pos += 1024) {
      const float* ip[2] = {in[0].data() + pos, in[1].data() + pos};
      float* op[2] = {out[0].data(), out[1].data()};
      auto c0 = Clock::now();
      s.process(ip, 1024, op, static_cast<int>(std::lround(1024 / speed)));
      calls.push_back(std::chrono::duration<double>(Clock::now() - c0).count());
    }
    std::sort(calls.begin(), calls.end());
    best.heavy_call = std::min(best.heavy_call, calls[calls.size() * 9 / 10]);
    best.wall = std::min(best.wall, std::chrono::duration<double>(Clock::now() - t0).count());
    best.cpu = std::min(best.cpu, OwnCpuSeconds() - cpu0);
  }
  return best;
}

std::vector<std::vector<float>> ReadStereoRaw(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t frames = bytes.size() / (2 * sizeof(float));
  std::vector<float> inter(frames * 2);
  std::memcpy(inter.data(), bytes.data(), inter.size() * sizeof(float));
  std::vector<std::vector<float>> ch(2, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    ch[0][i] = inter[2 * i];
    ch[1][i] = inter[2 * i + 1];
  }
  return ch;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
  char tmpl[] = "/tmp/bench_stretch_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  const std::string voice = (dir / "voice.wav").string(), wav = (dir / "speech.wav").string(),
                    raw = (dir / "speech.raw").string(), out = (dir / "out.wav").string();
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.3f", seconds);
  std::string make =
      "espeak-ng -w " + voice +
      " \"Chapter two. She packed her bags, caught the last train, and watched the city lights "
      "fade behind the hills. Nobody said a word until morning, when the conductor called out "
      "the name of a town none of them had heard of.\" && ffmpeg -v error -y -stream_loop -1 -i " +
      voice + " -t " + secs + " -ar 44100 -ac 2 -c:a pcm_s16le " + wav +
      " && ffmpeg -v error -y -i " + wav + " -f f32le " + raw;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the speech file (needs espeak-ng and ffmpeg)\n");
    fs::remove_all(dir);
    return 1;
  }
  auto audio = ReadStereoRaw(raw);
  const double audio_seconds = double(audio[0].size()) / kRate;
  std::printf("%.1f s of 44.1 kHz stereo speech; figures are multiples of real time (source "
              "seconds per CPU second), best of %d\n",
              audio_seconds, kRuns);

  Cost io;
  TimeCommand("ffmpeg -v error -y -i " + wav + " -c:a pcm_s16le " + out, io);
  std::printf("file read-and-write reference: %.3f s CPU (taken off Rubber Band's times)\n",
              io.cpu);

  for (double speed : {1.5, 2.0}) {
    std::printf("tempo %.1fx:\n", speed);
    Cost ours_default = TimeOurs(audio, speed, kRate * 12 / 100, kRate * 3 / 100, false);
    Cost ours_cheaper = TimeOurs(audio, speed, kRate / 10, kRate * 4 / 100, true);
    // The 90th-percentile call (a call that computes a window) shows how evenly the work is
    // spread: split computation (cheaper preset) keeps it down.
    std::printf("  %-26s %7.1fx (90th-percentile call %.3f ms)\n", "ours, default preset",
                audio_seconds / ours_default.cpu, ours_default.heavy_call * 1e3);
    std::printf("  %-26s %7.1fx (90th-percentile call %.3f ms)\n", "ours, cheaper preset",
                audio_seconds / ours_cheaper.cpu, ours_cheaper.heavy_call * 1e3);
    char tempo[16];
    std::snprintf(tempo, sizeof tempo, "%.2f", speed);
    for (const char* engine : {"--fast", "--fine"}) {
      Cost rb;
      std::string cmd = std::string("rubberband -q ") + engine + " -T " + tempo + " " + wav + " " +
                        out + " >/dev/null 2>&1";
      if (!TimeCommand(cmd, rb)) {
        std::printf("  rubberband %s failed or is missing\n", engine);
        continue;
      }
      double cpu = std::max(1e-6, rb.cpu - io.cpu), wall = std::max(1e-6, rb.wall - io.wall);
      std::printf("  %-26s %7.1fx (wall %.1fx)\n",
                  std::strcmp(engine, "--fast") == 0 ? "Rubber Band R2 (--fast)"
                                                     : "Rubber Band R3 (--fine)",
                  audio_seconds / cpu, audio_seconds / wall);
    }
  }
  fs::remove_all(dir);
  return 0;
}
