// Reading a large feed: ParseFeed (the tolerant text search, every episode's fields decoded)
// against a plain pugixml load of the same text (a tree built, nothing read from it) in the same
// run, best of five; then the same feed repeated 8 times, whose time should grow 8-fold (a
// reader that searched the whole text again per item would grow far faster).
//   bench_feed_parse [FEED]   (default: the largest feed of the shared corpus)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <pugixml.hpp>

#include "feed_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double BestMs(const std::function<void()>& op, int runs = 5) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    auto t0 = Clock::now();
    op();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

std::string LargestCorpusFeed() {
  const fs::path dir = fs::path(SONDERLANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "feeds";
  std::error_code ec;
  fs::path best;
  std::uintmax_t best_size = 0;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && e.file_size() > best_size) {
      best_size = e.file_size();
      best = e.path();
    }
  }
  return best.string();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : LargestCorpusFeed();
  std::ifstream in(path, std::ios::binary);
  const std::string feed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (feed.empty()) {
    std::fprintf(stderr, "no feed to read (%s)\n", path.c_str());
    return 1;
  }
  std::size_t episodes = 0;
  const double ours = BestMs([&] { episodes = podcasts::ParseFeed(feed).episodes.size(); });
  const double pugi = BestMs([&] {
    pugi::xml_document doc;
    doc.load_buffer(feed.data(), feed.size());
  });
  std::string repeated;
  for (int i = 0; i < 8; ++i) repeated += feed;
  const double eight = BestMs([&] { podcasts::ParseFeed(repeated); }, 3);

  std::printf("feed: %s (%zu bytes, %zu episodes)\n", path.c_str(), feed.size(), episodes);
  std::printf("ParseFeed            %8.2f ms\n", ours);
  std::printf("pugixml load         %8.2f ms\n", pugi);
  std::printf("ratio ParseFeed/pugixml: %.2f\n", ours / pugi);
  std::printf("8 x the feed         %8.2f ms  (growth %.2f for 8x the text)\n", eight,
              eight / ours);
  return 0;
}
