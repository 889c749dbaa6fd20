// The frames of an ID3v2 tag (versions 2.2, 2.3 and 2.4), walked once for every reader: the tag
// lookups and the chapter reader. Unsynchronisation is undone here, so readers see the frames as
// written. Pure functions over bytes, safe on any input.
#pragma once

#include <string>
#include <string_view>

namespace tags {

// The bytes with ID3v2 unsynchronisation undone: every FF 00 becomes FF.
std::string UndoUnsynchronisation(std::string_view stored);

// One frame met by the walk.
struct Id3v2FrameView {
  std::string_view id;    // three letters in a version 2.2 tag, else four
  std::string_view data;  // the content: unsynchronisation undone, group byte and data length
                          // skipped; valid until the walker's next step
  bool readable = true;   // false for a compressed or encrypted frame (its data is then empty)
};

// Walks the frames of a tag in order. The walk ends at padding (a zero byte where an id
// belongs), at a frame of size 0, or at one reaching past the tag.
class Id3v2FrameWalker {
 public:
  // The frames of a whole tag, header included; a block that is no tag of version 2, 3 or 4 has
  // none. Version 2.2 and 2.3 tags flagged unsynchronised are undone whole before the walk;
  // version 2.4 undoes each flagged frame (all of them when the tag is flagged). A flag that the
  // bytes show was never applied (FF before E0..FF) is ignored.
  explicit Id3v2FrameWalker(std::string_view tag);
  // The frames embedded in a frame's data (the sub-frames of a CHAP frame), laid out as in a
  // tag of `version`.
  Id3v2FrameWalker(std::string_view frames, int version);
  Id3v2FrameWalker(const Id3v2FrameWalker&) = delete;
  Id3v2FrameWalker& operator=(const Id3v2FrameWalker&) = delete;

  // The tag's major version (2, 3 or 4), 0 when the block is no tag.
  int version() const { return version_; }
  // The next frame; false at the end of the walk.
  bool Next(Id3v2FrameView* frame);

 private:
  // The content of a version 2.3 or 2.4 frame from its stored bytes and its second flag byte.
  std::string_view Content(std::string_view stored, unsigned char flags, bool* readable);

  int version_ = 0;
  bool every_frame_unsynchronised_ = false;  // a version 2.4 tag with the header's flag
  std::string undone_tag_;                   // the frames of a tag undone whole
  std::string_view frames_;                  // what is walked (may point into undone_tag_)
  std::size_t pos_ = 0;                      // the next frame's offset in frames_
  std::string undone_frame_;                 // the current frame's content when undone alone
};

}  // namespace tags
