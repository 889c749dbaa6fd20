// The format modules this layer offers (the decoders behind them, and whether each is usable on
// this system), for the player's module report.
#include "audio.h"
#include "ffmpeg_decoder.h"
#include "midi_source.h"

namespace audio {

std::vector<FormatModule> FormatModules() {
  using detail::QuietFfmpegLog;
  QuietFfmpegLog();
  auto decoder = [](AVCodecID id) { return avcodec_find_decoder(id) != nullptr; };
  auto demuxer = [](const char* name) { return av_find_input_format(name) != nullptr; };
  return {
      {"flac", "FLAC (FFmpeg)", decoder(AV_CODEC_ID_FLAC) && demuxer("flac")},
      {"opus", "Opus (FFmpeg)", decoder(AV_CODEC_ID_OPUS) && demuxer("ogg")},
      {"wma", "Windows Media Audio (FFmpeg)",
       decoder(AV_CODEC_ID_WMAV2) && decoder(AV_CODEC_ID_WMAPRO) && demuxer("asf")},
      {"wv", "WavPack (FFmpeg)", decoder(AV_CODEC_ID_WAVPACK) && demuxer("wv")},
      {"ape", "Monkey's Audio (FFmpeg)", decoder(AV_CODEC_ID_APE) && demuxer("ape")},
      {"alac", "Apple Lossless (FFmpeg)", decoder(AV_CODEC_ID_ALAC) && demuxer("mp4")},
      // FluidSynth is built in, but plays nothing without a soundfont.
      {"midi", "MIDI (FluidSynth)", detail::MidiSoundFontAvailable()},
      {"cd", "CD audio (not supported)", false},
      {"dsd", "DSD (FFmpeg)",
       decoder(AV_CODEC_ID_DSD_LSBF) && decoder(AV_CODEC_ID_DSD_MSBF) && demuxer("dsf")},
      {"hls", "HTTP Live Streaming (FFmpeg)", demuxer("hls")},
      {"mix", "Mixer (built in)", true},
      {"aac", "AAC (FFmpeg)", decoder(AV_CODEC_ID_AAC) && demuxer("aac") && demuxer("mp4")},
  };
}

}  // namespace audio
