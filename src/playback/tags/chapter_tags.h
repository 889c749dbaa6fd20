// Chapters as tags carry them: Vorbis comments (CHAPTERnnn, CHAPTERnnnNAME) and ID3v2 CHAP
// frames. Pure functions over the audio layer's tag blocks, safe on any input.
#pragma once

#include <string>
#include <vector>

namespace tags {

struct Chapter {
  double start = 0;  // seconds from the beginning of the source
  std::string title;
};

// The chapters of a TAG_OGG block ("KEY=value" texts), ascending by start. A chapter needs a start
// above 0 (or number 1); one without a name is called "Chapter n" after its number.
std::vector<Chapter> VorbisChapters(const std::vector<char>& ogg_block);
// The chapters of a raw ID3v2 tag, ascending by start; one without a title is called "Chapter n"
// after its place among those found.
std::vector<Chapter> Id3v2Chapters(const std::vector<char>& id3v2_block);

}  // namespace tags
