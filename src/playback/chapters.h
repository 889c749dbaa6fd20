// The chapters of the current media: read from Vorbis comments (CHAPTERnnn) or ID3v2 CHAP
// frames, else the container's own list (MP4/M4B, Matroska, Ogg), else the tracks of a CUE sheet
// beside the file, or handed in from outside (a podcast's chapter file) for the next open. The list is read on the UI thread and may be
// refilled from the audio library's sync thread when a network file finishes downloading, so
// every access takes its lock.
#pragma once

#include <string>
#include <vector>

#include "audio.h"
#include "chapter_tags.h"

namespace playback {

// The chapter and its parsers (tags/chapter_tags.h), under the names the program uses.
using tags::Chapter;
using tags::Id3v2Chapters;
using tags::VorbisChapters;

// A copy of the current chapter list, ascending by start.
std::vector<Chapter> Chapters();
// Fills the list from the channel's tags (Vorbis comments first, else ID3v2, else the
// container's chapters, else the tracks of a CUE sheet beside the local file `entry`), unless
// external chapters are pending: those are kept for exactly this one open. A track of a CUE
// sheet takes only the container's chapters inside it: tag chapters count from the file's start.
void LoadChapters(audio::HCHANNEL channel, const std::string& entry = {});
// The container's chapter marks as chapters: titles trimmed of surrounding white space, one
// left without a title called "Chapter n" after its place in the list.
std::vector<Chapter> ContainerChapters(const std::vector<audio::ChapterMark>& marks);
// Replaces the list; a non-empty list survives the next LoadChapters.
void SetExternalChapters(std::vector<Chapter> chapters);


}  // namespace playback
