// Now-playing information: stream-title splitting, and the number-key texts on real files
// (unsynchronised tags among them) and a loopback radio station. The tag parsers' own tests are
// in tags/.
#include "now_playing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "audio.h"
#include "chapters.h"
#include "effect_settings.h"
#include "engine.h"
#include "icy_server.h"
#include "library_db.h"
#include "media.h"
#include "playback_reset.h"
#include "playback_settings.h"
#include "player.h"
#include "playlist.h"
#include "recording_shell.h"
#include "tags/id3_bytes.h"
#include "song_history_table.h"

using testsupport::RecordingShell;
using testsupport::TempDir;

namespace {

using namespace id3bytes;

// The meta column is raw metadata text, artist and title are the split parts, and display is the
// single line shown; for example "A - B - C" splits only at the first " - ", so the artist is "A"
// and the title keeps "B - C".
TEST(StreamTitle, SplitAndDisplayForms) {
  struct Case {
    std::string meta, artist, title, display;
  } cases[] = {
      {"StreamTitle='Band - Song';StreamUrl='';", "Band", "Song", "Band - Song"},
      {"StreamTitle='Band - text=\"Song\" song_spot=\"M\"';", "Band", "Song", "Band - Song"},
      {"StreamTitle='title=\"T\" artist=\"A\"';", "A", "T", "A - T"},
      {"StreamTitle='Just a show';", "", "Just a show", "Just a show"},
      {"StreamTitle='A - B - C';", "A", "B - C", "A - B - C"},
      {"StreamTitle='No end'", "", "No end", "No end"},
      {"StreamTitle=\"Quoted - Form\";", "Quoted", "Form", "Quoted - Form"},
      {"StreamTitle='';", "", "", ""},
      {"StreamUrl='x';", "", "", ""},
  };
  // The parts are checked only when the display is non-empty, so the empty-title and
  // no-StreamTitle rows test just that the shown line is empty.
  for (auto& c : cases) {
    // Two routes are checked against each other: StreamTitleValue pulls out the quoted value and
    // SplitStreamTitle divides it, while StreamTitleFromMeta goes from the whole metadata to the
    // display text in one call.
    playback::StreamTitleParts parts = playback::SplitStreamTitle(playback::StreamTitleValue(c.meta));
    if (!c.display.empty()) {
      EXPECT_EQ(parts.artist, c.artist) << c.meta;
      EXPECT_EQ(parts.title, c.title) << c.meta;
    }
    EXPECT_EQ(playback::StreamTitleFromMeta(c.meta), c.display) << c.meta;
  }
}

TEST(Duration, Forms) {
  // 3725.9 seconds is 3600 + 120 + 5.9: one hour, two minutes, and five seconds, with the fraction
  // dropped rather than rounded up.
  EXPECT_EQ(playback::DurationText(3725.9), "Duration: 1 hours, 2 minutes, 5 seconds");
  EXPECT_EQ(playback::DurationText(125), "Duration: 2 minutes, 5 seconds");
  // Truncation again: 59.99 stays 59 seconds, and zero hour and minute parts are left out of the
  // text.
  EXPECT_EQ(playback::DurationText(59.99), "Duration: 59 seconds");
}

class NowPlayingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // The MP3 is written with no metadata, no ID3v2 tag and no Xing header, so mp3_ holds bare
    // audio frames that the tests can wrap in tags of their own.
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("plain.mp3"), 440, 1.0, 44100, 2,
                                      "-map_metadata -1 -write_id3v2 0 -write_xing 0"));
    ASSERT_TRUE(testsupport::MakeSine(dir_->file("plain.wav"), 440, 1.0, 22050, 1));
    // The bytes are kept as a std::string so that tag records can be joined before and after them
    // with plain concatenation.
    auto bytes = testsupport::ReadFileBytes(dir_->file("plain.mp3"));
    mp3_.assign(bytes.begin(), bytes.end());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    playback::ResetSettings();
    effects::ResetSettings();
    audio::SetConfig(audio::CONFIG_UPDATEPERIOD, 20);
    ASSERT_TRUE(audio::Init(0, 44100, 0));
    audio::SetConfig(audio::CONFIG_NET_TIMEOUT, 3000);
    playback::ResetPlaybackForTesting();
  }
  void TearDown() override { playback::ShutdownAudioEngine(); }
  // The file is made the playlist's only and current entry before it is opened, so any text that
  // reads the current entry, such as the file name for key 0, finds it.
  bool Open(const std::string& path) {
    playback::ThePlaylist().entries = {path};
    playback::ThePlaylist().current = 0;
    return playback::OpenMedia(path).ok();
  }
  // Writes `bytes` to a new file of the suite's folder and returns its path.
  static std::string Write(const std::string& name, const std::string& bytes) {
    testsupport::WriteFileBytes(dir_->file(name), bytes);
    return dir_->file(name);
  }
  // The vector's index is the key number, so texts[0] is key 0 and texts[9] is key 9.
  std::vector<std::string> Keys() {
    std::vector<std::string> texts;
    for (int key = 0; key <= 9; ++key) texts.push_back(playback::TrackInfoText(key));
    return texts;
  }

  static TempDir* dir_;
  static std::string mp3_;
  RecordingShell shell_;
};
TempDir* NowPlayingTest::dir_ = nullptr;
std::string NowPlayingTest::mp3_;

// With nothing open, every key and the tag field read "Nothing playing" instead of failing.
TEST_F(NowPlayingTest, NothingLoaded) {
  for (int key = 0; key <= 9; ++key) EXPECT_EQ(playback::TrackInfoText(key), "Nothing playing") << key;
  EXPECT_EQ(playback::TagFieldValue(1), "Nothing playing");
  // These two command ids are handled and each speaks once, which gives the two spoken texts
  // checked below.
  EXPECT_TRUE(playback::HandleSpeakInfoCommand(261));
  EXPECT_TRUE(playback::HandleSpeakInfoCommand(214));
  ASSERT_EQ(shell_.spoken.size(), 2u);
  EXPECT_EQ(shell_.spoken[0], "Nothing playing");
  // An id this handler does not take returns false.
  EXPECT_FALSE(playback::HandleSpeakInfoCommand(270));
}

TEST_F(NowPlayingTest, Id3v1OnlyMp3) {
  std::string record = Id3v1("Short", "", 7, 17);
  // In the ID3v1 layout the title starts after the three-byte "TAG" mark, so "Short" fills bytes 3
  // to 7, byte 8 ends it, and the replaced bytes 9 to 11 lie beyond that end.
  record.replace(9, 3, "ZZZ");  // after the title's NUL: must not be spoken
  std::string path = Write("v1.mp3", mp3_ + record);
  ASSERT_TRUE(Open(path)) << shell_.LastBox();
  auto texts = Keys();
  EXPECT_EQ(texts[1], "Short");
  EXPECT_EQ(texts[2], "No artist");
  EXPECT_EQ(texts[3], "No album");
  EXPECT_EQ(texts[4], "Year: 1999");
  EXPECT_EQ(texts[5], "Track: 7");
  EXPECT_EQ(texts[6], "Genre: Rock");
  EXPECT_EQ(texts[7], "Comment: Notes");
  // The bitrate figure depends on the encoder, so only the fixed rest of the text is matched.
  EXPECT_NE(texts[8].find(" kbps, 44100 Hz, stereo"), std::string::npos) << texts[8];
  // The one-second sine gives "1 seconds"; the plural is kept as the duration text builds it.
  EXPECT_EQ(texts[9], "Duration: 1 seconds");
  EXPECT_EQ(texts[0], "Filename: v1.mp3");
  EXPECT_EQ(playback::TagFieldCaption(5), "Track");
  EXPECT_EQ(playback::TagFieldValue(5), "7");
  EXPECT_EQ(playback::TagFieldValue(3), "No album");
  // TagFieldValue gives the bare value in minutes and seconds, while key 9 of TrackInfoText gives
  // the worded duration.
  EXPECT_EQ(playback::TagFieldValue(9), "0:01");
  EXPECT_EQ(playback::TagFieldValue(0), "v1.mp3");
}

TEST_F(NowPlayingTest, Id3v2TagsWinOverId3v1AndAreAnnounced) {
  // Encoding byte 1 is UTF-16 with a byte-order mark; FF FE marks little-endian, so each ASCII
  // letter is followed by a zero byte.
  const std::string title16 = std::string("\x01\xFF\xFE", 3) + std::string("S\0o\0n\0g\0", 8);
  // The artist uses encoding byte 0, which is ISO-8859-1. The comment is encoding byte, "eng", an
  // empty description ended by NUL, then "Hello": 1 + 3 + 1 + 5 = 10 bytes.
  std::string tag = Tag(Frame("TIT2", title16) + Frame("TPE1", std::string("\0Bj\xF6rk", 6)) +
                        Frame("COMM", std::string("\0eng\0Hello", 10)));
  // Both tags are present: the ID3v2 tag comes before the audio and the ID3v1 record is written
  // last, so the test shows which one supplies each field.
  std::string path = Write("v2.mp3", tag + mp3_ + Id3v1("Old", "Older", 0, 0));
  playback::Settings().SpeechTrackChange = true;
  ASSERT_TRUE(Open(path)) << shell_.LastBox();
  // The single Latin-1 artist byte comes back as its two-byte UTF-8 form, and key 1 joins the
  // artist and title as "artist - title".
  EXPECT_EQ(playback::TrackInfoText(1), "Bj\xC3\xB6rk - Song");
  EXPECT_EQ(playback::TrackInfoText(7), "Comment: Hello");
  EXPECT_EQ(playback::TrackInfoText(6), "Genre: Blues");  // only ID3v1 has a genre
  playback::AnnounceTrack();
  ASSERT_FALSE(shell_.spoken.empty());
  EXPECT_EQ(shell_.spoken.back(), "Bj\xC3\xB6rk - Song");
}

// ffmpeg's version 2.3 tag (UTF-16 texts with FF FE marks, CHAP frames) stored again
// unsynchronised: every key and the chapters read as from the plain file.
TEST_F(NowPlayingTest, UnsynchronisedTagReadsAsThePlainOne) {
  // Metadata in ffmpeg's text form: two chapters on a millisecond time base, running 0 to 500 and
  // 500 to 1000, with non-ASCII texts that the tag stores as UTF-16.
  Write("meta.txt", ";FFMETADATA1\ntitle=Caf\xC3\xA9 \xC3\xBF\nartist=Bj\xC3\xB6rk\n"
                    "album=\xC3\xBF\ncomment=Note\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=\xC3\xBF\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Deux\n");
  ASSERT_EQ(testsupport::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                             "'sine=frequency=440:duration=1' -i '" + dir_->file("meta.txt") +
                             "' -map 0:a -map_metadata 1 -map_chapters 1 -id3v2_version 3 '" +
                             dir_->file("plain_tag.mp3") + "'"),
            0);
  auto bytes = testsupport::ReadFileBytes(dir_->file("plain_tag.mp3"));
  // Unsynchronisation inserts a zero byte after some 0xFF bytes. The FF FE marks of the UTF-16
  // texts ensure there are some, so the file must grow.
  const std::string unsynchronised = WithTagUnsynchronised(std::string(bytes.begin(), bytes.end()));
  // If nothing were inserted, both paths would read the same bytes and the comparison below would
  // prove nothing.
  ASSERT_GT(unsynchronised.size(), bytes.size());
  // Index 0 holds the plain file and index 1 the unsynchronised one.
  std::vector<std::string> texts[2];
  std::vector<playback::Chapter> chapters[2];
  const std::string paths[2] = {dir_->file("plain_tag.mp3"),
                                Write("unsync_tag.mp3", unsynchronised)};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Open(paths[i])) << shell_.LastBox();
    texts[i] = Keys();
    chapters[i] = playback::Chapters();
    // The streams are released after each open, so the second file is read on its own.
    playback::ReleaseStreams();
  }
  EXPECT_EQ(texts[1][1], "Bj\xC3\xB6rk - Caf\xC3\xA9 \xC3\xBF");
  EXPECT_EQ(texts[1][3], "Album: \xC3\xBF");
  // Key 0 names the file, which differs between the two paths, so only the tag-driven keys 1 to 7
  // are compared; keys 8 and 9 are left out.
  for (int key = 1; key <= 7; ++key) EXPECT_EQ(texts[1][key], texts[0][key]) << key;
  ASSERT_EQ(chapters[1].size(), 2u);
  // The first chapter's title is checked against the exact text written, and the second against
  // what the plain file gave.
  EXPECT_EQ(chapters[1][0].title, "\xC3\xBF");
  EXPECT_EQ(chapters[1][1].title, chapters[0][1].title);
}

TEST_F(NowPlayingTest, UntaggedFileAnnouncesItsNameAndTheSampleForm) {
  std::string path = dir_->file("plain.wav");
  ASSERT_TRUE(Open(path)) << shell_.LastBox();
  EXPECT_EQ(playback::TrackInfoText(1), "No title");
  EXPECT_EQ(playback::TagFieldValue(1), "No title");
  EXPECT_EQ(playback::TagFieldValue(5), "No track");
  // Whether a bitrate attribute exists depends on the decoder, so both forms are accepted.
  float bitrate = 0;
  audio::ChannelGetAttribute(playback::TagChannel(), audio::ATTRIB_BITRATE, &bitrate);
  if (bitrate <= 0) {
    // The output stream carries floating-point samples.
    EXPECT_EQ(playback::TrackInfoText(8), "32-bit, 22050 Hz, mono");
    EXPECT_EQ(playback::TagFieldValue(8), "Unknown bitrate");
  } else {
    EXPECT_NE(playback::TrackInfoText(8).find(" kbps, 22050 Hz, mono"), std::string::npos);
  }
  playback::AnnounceTrack();  // off by default
  EXPECT_TRUE(shell_.spoken.empty());
  playback::Settings().SpeechTrackChange = true;
  playback::AnnounceTrack();
  ASSERT_EQ(shell_.spoken.size(), 1u);
  // With no title tag, the announcement falls back to the file name alone, without its folder.
  EXPECT_EQ(shell_.spoken[0], "plain.wav");
}

TEST_F(NowPlayingTest, RadioStreamTitleStationAndSongHistory) {
  TempDir db_dir;
  // A library in a temporary folder holds only the song-history table, so the one history row
  // checked below comes from this test.
  ASSERT_TRUE(Library().Open(db_dir.file("library.db"), {bookmarks::SongHistoryTableGroup()}));
  // Each new stream title also goes to the song history, which is how the history row below gets
  // filled.
  playback::SetStreamTitleListener(bookmarks::AddSongHistory);  // as the application sets it
  testsupport::IcyServer server;
  testsupport::IcyRoute route;
  // Shoutcast servers often send Latin-1: read as Windows-1252, never shown empty.
  route.icy_name = "Loopback FM \xE9t\xE9";
  // The server puts a metadata block after every 4096 audio bytes, as the ICY interval says.
  route.metaint = 4096;
  route.titles = {"Band - Song \xE0 Caf\xE9"};
  route.payload = mp3_;
  server.SetRoute("/live", route);
  playback::Settings().SpeechTrackChange = true;
  ASSERT_TRUE(Open(server.Url("/live"))) << shell_.LastBox();
  // The first metadata block arrives with the first audio bytes.
  for (int i = 0; i < 250 && playback::CurrentStreamTitle(playback::TagChannel()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The main window runs the handler when the message arrives.
  int titles_before = shell_.title_updates;
  playback::HandleStreamMetadata();
  EXPECT_EQ(shell_.title_updates, titles_before + 1);
  ASSERT_FALSE(shell_.spoken.empty());
  // The Latin-1 bytes sent by the server come back as UTF-8: each byte above 0x7F becomes two
  // bytes.
  EXPECT_EQ(shell_.spoken.back(), "Band - Song \xC3\xA0 Caf\xC3\xA9");
  auto history = bookmarks::ListSongHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].title, "Band - Song \xC3\xA0 Caf\xC3\xA9");

  // Key 1 shows the whole stream title, while key 2 holds only the part before " - ".
  EXPECT_EQ(playback::TrackInfoText(1), "Band - Song \xC3\xA0 Caf\xC3\xA9");
  EXPECT_EQ(playback::TrackInfoText(2), "Artist: Band");
  // For a stream, key 3 shows the station from the server's name header in place of an album.
  EXPECT_EQ(playback::TrackInfoText(3), "Station: Loopback FM \xC3\xA9t\xC3\xA9");
  // A live stream has no length, so key 9 says so instead of giving a duration.
  EXPECT_EQ(playback::TrackInfoText(9), "Live stream");
  EXPECT_EQ(playback::TrackInfoText(0), "URL: " + server.Url("/live"));
  // The title tag is only the part after the first " - ".
  EXPECT_EQ(playback::ReadTag(playback::TagChannel(), "title"), "Song \xC3\xA0 Caf\xC3\xA9");
  EXPECT_EQ(playback::TagFieldValue(3), "Loopback FM \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(playback::TagFieldValue(0), server.Url("/live"));
  // The streams, the title listener and the library are all global, so they are cleared here for
  // the tests that follow.
  playback::ReleaseStreams();
  playback::SetStreamTitleListener({});
  Library().Close();
}

TEST_F(NowPlayingTest, CorpusTags) {
  std::string corpus = testsupport::CorpusDir();
  // The whole test is skipped when no corpus folder is set; single missing files are skipped
  // below.
  if (corpus.empty()) GTEST_SKIP() << "the shared corpus is absent";
  struct Case {
    const char* file;
    int key;
    const char* want;
  } cases[] = {
      {"id3v2.3-ucs-2.mp3", 1,
       "\xCE\xB1\xCE\xB2\xCE\xB3 Lead performer(s)/Soloist(s) - \xCE\xB1\xCE\xB2\xCE\xB3 "
       "Title/songname/content description"},
      {"id3v2.3-ucs-2.mp3", 3, "Album: \xCE\xB1\xCE\xB2\xCE\xB3 Album/Movie/Show title"},
      {"id3v22-test.mp3", 1, "Anais Mitchell - cosmic american"},
      {"id3v22-test.mp3", 5, "Track: 3/11"},
      {"id3v22-test.mp3", 7, "Comment: Waterbug Records, www.anaismitchell.com"},
      {"id3v1_Blood_Sugar.mp3", 6, "Genre: Electronic"},
      {"id3v1_Blood_Sugar.mp3", 7, "Comment: abcdefg"},
      {"id3v2-xheader.mp3", 1, "title"},
      {"silence-44-s-v1.mp3", 5, "Track: 2"},
      {"silence-44-s-v1.mp3", 6, "Genre: Darkwave"},
      {"id3v2.3-iso-8859-1.mp3", 1,
       "Lead performer(s)/Soloist(s) - Title/songname/content description"},
      {"multiple-vc.flac", 2, "Artist: Artist 1"},
      {"bug-utf16bom-encoding.mp3", 1, "The Apers - It's All Over You Know"},
      // Unsynchronised (ID3v2.3): only the first frame would be found without undoing it.
      {"issue-979.mp3", 1, "Alexander Hacke - Minnie & Me"},
      {"issue-979.mp3", 7, "Comment: Einst\xC3\xBCrzende Neubauten"},
  };
  for (auto& c : cases) {
    std::string path = corpus + "/tags/" + c.file;
    // A missing file is reported and skipped, so a partial corpus still checks the files it has.
    if (!std::filesystem::exists(path)) {
      std::printf("corpus file missing, case skipped: %s\n", path.c_str());
      continue;
    }
    ASSERT_TRUE(Open(path)) << c.file << ": " << shell_.LastBox();
    EXPECT_EQ(playback::TrackInfoText(c.key), c.want) << c.file << " key " << c.key;
    // Each file's streams are released before the next open.
    playback::ReleaseStreams();
  }
}

}  // namespace
