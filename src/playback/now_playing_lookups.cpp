// Tag lookups on the playing channel: a key's value from the first tag block that has it
// (text blocks, then ID3v2, then the stream's title and ICY/HTTP headers), the ID3v1 record, and
// header values.
#include "now_playing_lookups.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "id3v2_text.h"
#include "stream_title.h"
#include "player.h"
#include "text_blocks.h"
#include "utf8.h"

namespace playback {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The four-letter ID3v2 frame a ReadTag key maps to; empty for keys without one.
std::string FrameForKey(const std::string& key) {
  std::string k = Upper(key);
  if (k == "TITLE") return "TIT2";
  if (k == "ARTIST") return "TPE1";
  if (k == "ALBUM") return "TALB";
  if (k == "YEAR") return "TYER";
  if (k == "DATE") return "TDRC";
  if (k == "TRACK" || k == "TRACKNUMBER") return "TRCK";
  if (k == "GENRE") return "TCON";
  if (k == "COMMENT") return "COMM";
  return {};
}

std::string Header(const std::vector<char>& block, const std::string& name) {
  return tags::FindHeader(block.data(), block.size(), name);
}

std::string ReadTagAsStored(audio::HCHANNEL channel, const std::string& key) {
  if (!channel || key.empty()) return {};
  for (audio::DWORD kind : {audio::TAG_OGG, audio::TAG_APE, audio::TAG_MP4, audio::TAG_WMA,
                            audio::TAG_RIFF_INFO, audio::TAG_MF}) {
    std::vector<char> block = audio::ChannelGetTags(channel, kind);
    std::string value = tags::FindKeyValue(block.data(), block.size(), key);
    if (!value.empty()) return value;
  }
  // A key with no frame of its own may be a user text frame's (REPLAYGAIN_TRACK_GAIN).
  const std::string frame = FrameForKey(key);
  const std::vector<char> id3 = audio::ChannelGetTags(channel, audio::TAG_ID3V2);
  const std::string id3_value = frame.empty() ? tags::Id3v2UserText(id3.data(), id3.size(), key)
                                              : tags::Id3v2Frame(id3.data(), id3.size(), frame);
  if (!id3_value.empty()) return id3_value;
  std::string k = Upper(key);
  std::vector<char> icy = audio::ChannelGetTags(channel, audio::TAG_ICY);
  if (!icy.empty()) {
    if (k == "TITLE" || k == "ARTIST") {
      std::vector<char> meta = audio::ChannelGetTags(channel, audio::TAG_META);
      if (!meta.empty()) {
        std::string text(meta.data(), strnlen(meta.data(), meta.size()));
        tags::StreamTitleParts parts = tags::SplitStreamTitle(tags::StreamTitleValue(text));
        const std::string& v = k == "TITLE" ? parts.title : parts.artist;
        if (!v.empty()) return v;
      }
    }
    std::string value;
    if (k == "TITLE") value = Header(icy, "icy-name");
    if (k == "GENRE") value = Header(icy, "icy-genre");
    if (!value.empty()) return value;
  }
  std::vector<char> http = audio::ChannelGetTags(channel, audio::TAG_HTTP);
  if (!http.empty()) {
    if (k == "TITLE") return Header(http, "icy-name");
    if (k == "GENRE") return Header(http, "icy-genre");
  }
  return {};
}

}  // namespace

audio::HCHANNEL TagChannel() {
  const PlayerState& p = Player();
  if (p.info_channel) return p.info_channel;
  if (p.source) return p.source;
  return p.output;
}

// Tags and stream titles are UTF-8 by their formats, but servers and taggers often send
// Latin-1: such text is read as Windows-1252 rather than shown empty.
std::string ReadTag(audio::HCHANNEL channel, const std::string& key) {
  return text::Utf8OrCp1252(ReadTagAsStored(channel, key));
}

tags::Id3v1Fields ReadId3v1(audio::HCHANNEL channel) {
  if (!channel) return {};
  std::vector<char> block = audio::ChannelGetTags(channel, audio::TAG_ID3);
  return tags::ParseId3v1(block.data(), block.size());
}

std::string ReadHeader(audio::HCHANNEL channel, const std::string& name) {
  if (!channel) return {};
  for (audio::DWORD kind : {audio::TAG_ICY, audio::TAG_HTTP}) {
    std::string value = Header(audio::ChannelGetTags(channel, kind), name);
    if (!value.empty()) return text::Utf8OrCp1252(value);
  }
  return {};
}

}  // namespace playback
