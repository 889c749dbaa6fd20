// Helpers shared by the fuzz targets: invariant checks that abort (so libFuzzer and the seed
// replay both report them), strict UTF-8 validation, and a per-process scratch folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "utf8.h"

// Aborts with the broken condition when `cond` is false.
#define FUZZ_CHECK(cond)                                                                 \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

using text::IsValidUtf8;

inline bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A folder of this process's own under $TMPDIR (or /tmp), made on first use and removed at
// exit. A crashing run leaves it behind (it holds only the last input). The name is never freed,
// so the exit handler can still read it after static objects are destroyed.
inline const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* name = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/sonderlane-fuzz-XXXXXX");
    if (!mkdtemp(name->data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return name;
  }();
  return *folder;
}

// Replaces `path` with `bytes`; aborts when it cannot (the harness, not the program, failed).
inline void WriteFile(const std::string& path, const void* bytes, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // An empty input may come with a null pointer, which fwrite must not be given.
  if (!f || (size > 0 && std::fwrite(bytes, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

}  // namespace fuzz
