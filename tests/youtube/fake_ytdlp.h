// Test support: a stand-in for yt-dlp, written by the test as a small shell script. It writes
// the arguments it was given to a file (one a line), waits when told to, and prints the lines it
// was given, as yt-dlp prints --dump-json output. The real yt-dlp never runs in a test.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media.h"

namespace testsupport {

// Video entries as yt-dlp's --flat-playlist --dump-json prints them (abridged: the fields the
// program reads and a few it does not).
inline std::string FlatEntry(const std::string& id, const std::string& title, const std::string& channel,
                             const std::string& duration) {
  return R"({"_type": "url", "ie_key": "Youtube", "id": ")" + id + R"(", "url": "https://www.youtube.com/watch?v=)" + id +
         R"(", "title": ")" + title + R"(", "description": null, "duration": )" + duration +
         R"(, "channel_id": "UC0000", "channel": )" + (channel.empty() ? "null" : "\"" + channel + "\"") +
         R"(, "uploader": null, "view_count": 1234, "thumbnails": [{"url": "https://i.ytimg.com/vi/x/hq.jpg", "height": 94}]})";
}

class FakeYtDlp {
 public:
  explicit FakeYtDlp(const TempDir& dir, const std::string& name = "yt-dlp")
      : path_(dir.file(name)), lines_(dir.file(name + ".lines")), args_(dir.file(name + ".args")) {
    SetOutput({});
  }

  const std::string& path() const { return path_; }

  // What the next runs print, and how long they wait first (seconds, fractions allowed).
  void SetOutput(const std::vector<std::string>& lines, double delay_s = 0) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    WriteFileBytes(lines_, text);
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > '" << args_ << "'\n";
    if (delay_s > 0) script << "sleep " << delay_s << "\n";
    script << "cat '" << lines_ << "'\n";
    WriteFileBytes(path_, script.str());
    chmod(path_.c_str(), 0755);
  }

  // The arguments of the last run, or none when it never ran.
  std::vector<std::string> Args() const {
    std::ifstream in(args_);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

 private:
  std::string path_, lines_, args_;
};

}  // namespace testsupport
