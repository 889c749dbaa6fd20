// The audio library layer: a handle-based C-style API for devices, decoding streams,
// playback channels, syncs, DSP procedures, effects, the tempo stream and MIDI.
//
// Contract
// - Setup order: SetConfig (BUFFER, UPDATEPERIOD, CURVE_VOL, NET_*) → Init(device, 44100) →
//   streams and channels → Free. Streams may be created before Init only with STREAM_DECODE.
// - Handles are 32-bit values, 0 = none. A freed handle is never reused within a run, so a stale
//   handle fails with ERROR_HANDLE instead of reaching another stream.
// - Every call that fails sets the calling thread's error code (ErrorGetCode); a call that
//   succeeds sets it to ERROR_OK.
// - Threads: every call is legal from any thread. Sync procedures run on the library's sync
//   thread (END of a played channel, META, DOWNLOAD) or, for decoding channels, on the thread
//   that pulls the data; DSP procedures and stream procedures run on the mixing thread. A
//   callback may call back into the library except StreamFree/ChannelStop of its own channel
//   from a DSP or stream procedure.
// - Sound never waits for the network. A call may block its own thread (StreamCreateURL until
//   the format is known; ChannelSetPosition on a network stream until the server answers, up to
//   NET_TIMEOUT; ChannelGetData on a network decoding channel until data comes), but never the
//   mixing or the device thread: while one channel waits, every other channel is rendered on
//   time, and the waiting channel plays on from its buffer. Inside a DSP or stream procedure
//   nothing waits: ChannelGetData there gives what is ready (0 when nothing is, or when another
//   thread is busy with that channel), never (DWORD)-1 unless the channel has ended.
// - Latency: a playing channel is rendered up to BUFFER ms ahead of the device, refilled every
//   UPDATEPERIOD ms; DSP procedures therefore run that far ahead of what is heard. Positions
//   reported for a playing channel are those of the sound being heard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cancel_token.h"

namespace audio {

using Handle = std::uint32_t;   // any handle; 0 = none
using HSTREAM = Handle;
using HCHANNEL = Handle;
using HSYNC = Handle;
using HDSP = Handle;
using HFX = Handle;
using HSOUNDFONT = Handle;
using QWORD = std::uint64_t;
using DWORD = std::uint32_t;

// ---- Error codes (ErrorGetCode) ---------------------------------------------------------
enum : int {
  ERROR_OK = 0,
  ERROR_MEM = 1,        // out of memory
  ERROR_FILEOPEN = 2,   // the file or URL could not be opened / connected
  ERROR_DRIVER = 3,     // no usable audio driver
  ERROR_BUFLOST = 4,
  ERROR_HANDLE = 5,     // not a valid handle
  ERROR_FORMAT = 6,     // unsupported sample format
  ERROR_POSITION = 7,   // invalid position
  ERROR_INIT = 8,       // Init has not been called
  ERROR_START = 9,
  ERROR_SSL = 10,       // TLS failure
  ERROR_ALREADY = 14,   // already initialised / already playing
  ERROR_NOTAUDIO = 17,
  ERROR_NOCHAN = 18,
  ERROR_ILLTYPE = 19,   // an illegal type was given
  ERROR_ILLPARAM = 20,  // an illegal parameter was given
  ERROR_NO3D = 21,
  ERROR_DEVICE = 23,    // illegal device number
  ERROR_NOPLAY = 24,    // not playing
  ERROR_FREQ = 25,
  ERROR_NOTFILE = 27,   // not a file stream
  ERROR_NOHW = 29,
  ERROR_EMPTY = 31,     // no data / empty
  ERROR_NONET = 32,     // no network connection could be opened (host not found)
  ERROR_CREATE = 33,
  ERROR_NOFX = 34,      // effect not available
  ERROR_NOTAVAIL = 37,  // requested data or tag is not available
  ERROR_DECODE = 38,    // the channel is (or is not) a decoding channel
  ERROR_DX = 39,
  ERROR_TIMEOUT = 40,   // the connection timed out
  ERROR_FILEFORM = 41,  // unsupported file format
  ERROR_SPEAKER = 42,
  ERROR_VERSION = 43,
  ERROR_CODEC = 44,     // the codec is not available
  ERROR_ENDED = 45,     // the channel or file has ended
  ERROR_BUSY = 46,      // the device is busy
  ERROR_UNSTREAMABLE = 47,
  ERROR_PROTOCOL = 48,  // unsupported protocol
  ERROR_DENIED = 49,
  ERROR_CANCEL = 51,    // the open was cancelled (CancelToken)
  ERROR_UNKNOWN = -1,
};

// ---- Configuration (SetConfig / GetConfig, SetConfigPtr) ---------------------------------
enum : DWORD {
  CONFIG_BUFFER = 0,        // playback buffer length in ms (default 500)
  CONFIG_UPDATEPERIOD = 1,  // how often the mixing thread refills buffers, ms (default 100)
  CONFIG_CURVE_VOL = 7,     // volume curve: 0 linear, 1 logarithmic
  CONFIG_NET_TIMEOUT = 11,  // the longest a playing network stream waits for data, ms
  CONFIG_NET_BUFFER = 12,   // network read-ahead in ms of audio
  CONFIG_NET_PREBUF = 15,   // percent of NET_BUFFER filled before a network stream that ran
                            // dry plays again; at its start it plays as soon as
                            // NET_START_MS of audio are in (or the prebuffer, when less)
  CONFIG_NET_AGENT = 16,    // user agent of network streams (SetConfigPtr, text)
  CONFIG_MIDI_VOICES = 0x10401,  // voices of new MIDI streams
  // This library's own options.
  CONFIG_NET_OPEN_TIMEOUT = 0x20001,  // the longest StreamCreateURL waits for the server's
                                      // answer, and then for each piece of data while the
                                      // format is found, ms (default 5000); with reconnection
                                      // on, also how long a live stream may send nothing
                                      // before it counts as lost
  CONFIG_NET_RECONNECT = 0x20002,     // tries to reconnect a live stream whose connection was
                                      // lost or stalled (default 0: never)
  CONFIG_NET_RECONNECT_DELAY = 0x20003,  // ms before the first try, doubled before each next
                                         // one (default 500)
  CONFIG_NET_START_MS = 0x20004,      // ms of audio a network stream holds before it first
                                      // plays (default 500)
};

// ---- Devices ------------------------------------------------------------------------------
enum : DWORD {
  DEVICE_ENABLED = 1,
  DEVICE_DEFAULT = 2,
  DEVICE_INIT = 4,
};
struct DeviceInfo {
  std::string name;    // as the system names it
  std::string driver;  // the audio driver behind it
  DWORD flags = 0;     // DEVICE_*
};

// ---- Stream and sample flags --------------------------------------------------------------
enum : DWORD {
  SAMPLE_FLOAT = 0x100,        // 32-bit float samples
  SAMPLE_MONO = 2,
  STREAM_PRESCAN = 0x20000,
  STREAM_AUTOFREE = 0x40000,
  STREAM_RESTRATE = 0x80000,
  STREAM_BLOCK = 0x100000,     // network: download in small pieces, keep no whole file
  STREAM_DECODE = 0x200000,    // decoding channel: not played, data pulled with ChannelGetData
  STREAM_STATUS = 0x800000,    // network: keep the HTTP/ICY status headers
  MIDI_SINCINTER = 0x800000,   // MIDI streams: highest-quality interpolation
  FX_FREESOURCE = 0x10000,     // tempo stream frees its source with itself
  UNICODE_FLAG = 0x80000000u,  // paths are UTF-8 on this platform; accepted and ignored
};

// ---- Channel activity ---------------------------------------------------------------------
enum : DWORD {
  ACTIVE_STOPPED = 0,
  ACTIVE_PLAYING = 1,
  ACTIVE_STALLED = 2,  // playing, but the source has no data yet (network)
  ACTIVE_PAUSED = 3,
};

// ---- ChannelGetData length flags ------------------------------------------------------------
enum : DWORD {
  DATA_AVAILABLE = 0,          // played channels: bytes buffered, nothing copied
  DATA_FLOAT = 0x40000000,     // deliver 32-bit float whatever the channel's sample format
};

// ---- Positions ----------------------------------------------------------------------------
enum : DWORD {
  POS_BYTE = 0,
  POS_FLUSH = 0x1000000,  // with SetPosition: discard buffered data (and the tempo backlog)
};

// ---- Attributes ---------------------------------------------------------------------------
enum : DWORD {
  ATTRIB_FREQ = 1,      // playback sample rate in Hz (changes speed and pitch)
  ATTRIB_VOL = 2,       // volume 0..1 (more amplifies), shaped by CONFIG_CURVE_VOL
  ATTRIB_PAN = 3,       // -1 left .. 1 right
  ATTRIB_VBR = 6,       // read-only: 1 when the bitrate varies
  ATTRIB_BITRATE = 12,  // read-only: bitrate in kbit/s
  ATTRIB_BUFFER = 13,   // playback buffering length in seconds (0 = none, default CONFIG_BUFFER)
  ATTRIB_TEMPO = 0x10000,        // tempo stream: tempo change in percent (-95..5000)
  ATTRIB_TEMPO_PITCH = 0x10001,  // tempo stream: pitch shift in semitones (-60..60)
  ATTRIB_TEMPO_FREQ = 0x10002,   // tempo stream: sample rate the source is read at (rate change)
  ATTRIB_TEMPO_OPTION_USE_AA_FILTER = 0x10010,
  ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH = 0x10011,
  ATTRIB_TEMPO_OPTION_USE_QUICKALGO = 0x10012,
  ATTRIB_TEMPO_OPTION_SEQUENCE_MS = 0x10013,    // 0 = automatic
  ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS = 0x10014,  // 0 = automatic
  ATTRIB_TEMPO_OPTION_OVERLAP_MS = 0x10015,
  ATTRIB_TEMPO_OPTION_PREVENT_CLICK = 0x10016,
};

// ---- Tag blocks (ChannelGetTags) -----------------------------------------------------------
enum : DWORD {
  TAG_ID3 = 0,       // the 128-byte ID3v1 record
  TAG_ID3V2 = 1,     // the raw ID3v2 tag, header included
  TAG_OGG = 2,       // Vorbis comments: NUL-terminated "KEY=value" texts, then an empty text
  TAG_HTTP = 3,      // HTTP response header lines, NUL-terminated each, then an empty text
  TAG_ICY = 4,       // ICY response header lines, same form
  TAG_META = 5,      // the last Shoutcast metadata block, e.g. StreamTitle='...';
  TAG_APE = 6,       // APE tag items, same form as TAG_OGG
  TAG_MP4 = 7,       // MP4 metadata items, same form as TAG_OGG
  TAG_WMA = 8,       // ASF metadata items, same form as TAG_OGG
  TAG_MF = 13,       // not produced on this platform
  TAG_RIFF_INFO = 0x100,  // RIFF INFO items, same form as TAG_OGG
};

// ---- Syncs --------------------------------------------------------------------------------
enum : DWORD {
  SYNC_POS = 0,
  SYNC_END = 2,       // the channel reached its end (a played channel: when it is heard)
  SYNC_META = 4,      // new stream metadata arrived (network ICY stream)
  SYNC_DOWNLOAD = 7,  // the network download completed
  SYNC_RECONNECT = 0x20,  // this library's own: a live stream lost its connection and is
                          // reconnecting, is back, or gave up (data: see RECONNECT_*)
  SYNC_JOIN = 0x21,       // this library's own, on a tempo stream: the first sound of a part
                          // queued with TempoQueueNext is heard (data: that part's stream)
  SYNC_MIXTIME = 0x40000000,  // call at render time rather than when heard
  SYNC_ONETIME = 0x80000000u, // remove the sync after it fired once
};
using SYNCPROC = void (*)(HSYNC sync, DWORD channel, DWORD data, void* user);

// The data of a SYNC_RECONNECT: the phase in the low byte, the try in the next; for a stream
// that gave up, the error code of its last try (ERROR_*) in the upper half.
enum : DWORD {
  RECONNECT_LOST = 0,    // the connection ended or stalled; the tries begin
  RECONNECT_BACK = 1,    // a try succeeded: the stream plays on
  RECONNECT_GAVE_UP = 2, // every try failed: the stream ends once its buffer is played
};
inline DWORD ReconnectPhase(DWORD data) { return data & 0xff; }
inline int ReconnectTry(DWORD data) { return static_cast<int>((data >> 8) & 0xff); }
inline int ReconnectError(DWORD data) { return static_cast<int>(data >> 16); }

// ---- DSP procedures, stream procedures, effects ---------------------------------------------
// A DSP procedure edits `length` bytes of samples of the channel's format in place: 32-bit float
// on a channel made with SAMPLE_FLOAT, else 16-bit signed integers.
using DSPPROC = void (*)(HDSP dsp, DWORD channel, void* buffer, DWORD length, void* user);
// A stream procedure fills up to `length` bytes; returns bytes written, | STREAMPROC_END at the end.
using STREAMPROC = DWORD (*)(HSTREAM stream, void* buffer, DWORD length, void* user);
enum : DWORD { STREAMPROC_END = 0x80000000u };

// Effect types attached with ChannelSetFX. The effects themselves register through fx.h; a type
// nobody registered is refused (ERROR_ILLTYPE).
enum : DWORD {
  FX_DX8_CHORUS = 0, FX_DX8_COMPRESSOR = 1, FX_DX8_DISTORTION = 2, FX_DX8_ECHO = 3,
  FX_DX8_FLANGER = 4, FX_DX8_GARGLE = 5, FX_DX8_I3DL2REVERB = 6, FX_DX8_PARAMEQ = 7,
  FX_DX8_REVERB = 8, FX_VOLUME = 9,
  FX_BFX_VOLUME = 0x10003, FX_BFX_PEAKEQ = 0x10004, FX_BFX_COMPRESSOR2 = 0x10011,
  FX_BFX_ECHO4 = 0x10014, FX_BFX_FREEVERB = 0x10016,
};
// The `channel` field of the records below: -1 for all channels (the only choice taken).
constexpr int FX_ALL_CHANNELS = -1;

// The parameter records of FXSetParameters / FXGetParameters, one per effect type.
struct FxDx8Reverb {          // FX_DX8_REVERB
  float in_gain = 0;          // dB, -96..0
  float reverb_mix = 0;       // dB, -96..0: the reverb's level against the dry sound
  float reverb_time = 1000;   // ms, 0.001..3000
  float high_freq_rt_ratio = 0.001f;  // 0.001..0.999
};
struct FxI3dl2Reverb {        // FX_DX8_I3DL2REVERB; levels in millibels
  int room = -1000;           // -10000..0
  int room_hf = -100;         // -10000..0
  float room_rolloff_factor = 0;  // 0..10
  float decay_time = 1.49f;   // s, 0.1..20
  float decay_hf_ratio = 0.83f;   // 0.1..2
  int reflections = -2602;    // -10000..1000
  float reflections_delay = 0.007f;  // s, 0..0.3
  int reverb = 200;           // -10000..2000
  float reverb_delay = 0.011f;  // s, 0..0.1
  float diffusion = 100;      // %, 0..100
  float density = 100;        // %, 0..100
  float hf_reference = 5000;  // Hz, 20..20000
};
struct FxVolumeLevel {        // FX_BFX_VOLUME
  int channel = FX_ALL_CHANNELS;
  float volume = 1;           // linear
};
struct FxPeakEq {             // FX_BFX_PEAKEQ: one band
  int band = 0;               // the band this record sets (0 only)
  float bandwidth = 1;        // octaves; used when q is 0
  float q = 0;
  float center = 1000;        // Hz
  float gain = 0;             // dB
  int channel = FX_ALL_CHANNELS;
};
struct FxCompressor2 {        // FX_BFX_COMPRESSOR2
  float gain = 0;             // dB, make-up
  float threshold = -15;      // dB
  float ratio = 3;
  float attack = 10;          // ms
  float release = 200;        // ms
  int channel = FX_ALL_CHANNELS;
};
struct FxEcho4 {              // FX_BFX_ECHO4
  float dry_mix = 1;          // linear
  float wet_mix = 0.5f;
  float feedback = 0.5f;      // 0..<1
  float delay = 0.3f;         // s
  bool stereo = false;        // the feedback crosses the channels
  int channel = FX_ALL_CHANNELS;
};
struct FxFreeverb {           // FX_BFX_FREEVERB
  float dry_mix = 1;          // linear
  float wet_mix = 1;          // linear, 0..3
  float room_size = 0.5f;     // 0..1
  float damp = 0.5f;          // 0..1
  float width = 1;            // 0..1
  int mode = 0;               // 0 normal, 1 freeze
  int channel = FX_ALL_CHANNELS;
};

// ---- Channel information --------------------------------------------------------------------
enum : DWORD {
  CTYPE_STREAM = 0x10000,
  CTYPE_STREAM_FILE = 0x10005,
  CTYPE_STREAM_URL = 0x10006,
  CTYPE_STREAM_MIDI = 0x10d00,
  CTYPE_STREAM_TEMPO = 0x1f200,
};
struct ChannelInfo {
  DWORD freq = 0;      // sample rate
  DWORD chans = 0;     // channel count
  DWORD flags = 0;     // SAMPLE_FLOAT, STREAM_DECODE, ...
  DWORD ctype = 0;     // CTYPE_*
  DWORD origres = 0;   // resolution of the original data in bits (0 unknown)
  std::string filename;
};

// ---- Library --------------------------------------------------------------------------------
int ErrorGetCode();
// Where the library's own diagnostics go (why an output device did not open, what the sound
// system said about it, why a file or network stream did not open or broke off, in errno's or
// libcurl's words), one line per call, instead of the terminal. Each line begins with its
// subject ("Sound output: ", "SDL: ", "File: ", "Network: "), which groups lines of one kind.
// May be called from any of the library's threads, also at once; must not call back into the
// library. Null: dropped.
using LOGPROC = void (*)(const char* line, void* user);
void SetLogProc(LOGPROC proc, void* user);
bool SetConfig(DWORD option, DWORD value);
DWORD GetConfig(DWORD option);  // (DWORD)-1 on failure
bool SetConfigPtr(DWORD option, const char* value);

// Devices are numbered from 1 (0 is the no-sound device, which advances in real time).
// -1 in Init means the system default device.
bool GetDeviceInfo(DWORD device, DeviceInfo* info);
bool Init(int device, DWORD freq, DWORD flags = 0);
bool Free();
int GetDevice();  // device in use, -1 with ERROR_INIT when not started

// ---- Streams --------------------------------------------------------------------------------
HSTREAM StreamCreateFile(const std::string& path, QWORD offset, QWORD length, DWORD flags);
// Opens an http:// or https:// stream; blocks until the stream's format is known (or fails):
// at most NET_OPEN_TIMEOUT for the server's answer and for each piece of data after it; then
// until NET_START_MS of audio are decoded (at most NET_OPEN_TIMEOUT more), so that a played
// stream sounds at once.
HSTREAM StreamCreateURL(const std::string& url, DWORD offset, DWORD flags);
// The same, abandoned (0 with ERROR_CANCEL) as soon as `cancel` is cancelled from another
// thread: at once while connecting or waiting for data.
using CancelToken = cancel::Token;
HSTREAM StreamCreateURL(const std::string& url, DWORD offset, DWORD flags,
                        std::shared_ptr<CancelToken> cancel);
// A stream whose data comes from `proc`, called on the mixing thread (or the pulling thread of
// a decoding channel). A short return is a stall (asked again), STREAMPROC_END its end. It cannot
// seek, but ChannelSetPosition to byte 0 resets it: what the channel buffered is dropped and its
// position starts again at 0.
HSTREAM StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC proc, void* user);
bool StreamFree(HSTREAM handle);
// Network download progress of a URL stream: bytes read so far, and the total (-1 unknown).
QWORD StreamGetDownloaded(HSTREAM handle);

// ---- Channels -------------------------------------------------------------------------------
bool ChannelPlay(HCHANNEL handle, bool restart);
bool ChannelPause(HCHANNEL handle);
bool ChannelStop(HCHANNEL handle);
DWORD ChannelIsActive(HCHANNEL handle);
bool ChannelGetInfo(HCHANNEL handle, ChannelInfo* info);
QWORD ChannelGetLength(HCHANNEL handle, DWORD mode);    // (QWORD)-1 when unknown
QWORD ChannelGetPosition(HCHANNEL handle, DWORD mode);  // (QWORD)-1 on failure
bool ChannelSetPosition(HCHANNEL handle, QWORD pos, DWORD mode);
double ChannelBytes2Seconds(HCHANNEL handle, QWORD bytes);  // negative on failure
QWORD ChannelSeconds2Bytes(HCHANNEL handle, double seconds);
// Decoding channels: pulls up to `length` bytes of sample data; returns bytes, (DWORD)-1 on error
// or at the end (ERROR_ENDED); from a DSP or stream procedure 0 when nothing is ready yet.
// Played channels: a copy of the most recent output.
DWORD ChannelGetData(HCHANNEL handle, void* buffer, DWORD length);
bool ChannelSetAttribute(HCHANNEL handle, DWORD attrib, float value);
bool ChannelGetAttribute(HCHANNEL handle, DWORD attrib, float* value);
// Returns the tag block of `tags` kind as bytes in the documented form; empty with
// ERROR_NOTAVAIL when the channel has none. The returned block stays valid until the next call
// for the same channel and kind, or until the channel is freed; callers copy what they keep.
std::vector<char> ChannelGetTags(HCHANNEL handle, DWORD tags);

HSYNC ChannelSetSync(HCHANNEL handle, DWORD type, QWORD param, SYNCPROC proc, void* user);
bool ChannelRemoveSync(HCHANNEL handle, HSYNC sync);
// DSP procedures run in descending priority (higher first); equal priorities in order set.
HDSP ChannelSetDSP(HCHANNEL handle, DSPPROC proc, void* user, int priority);
bool ChannelRemoveDSP(HCHANNEL handle, HDSP dsp);
// Effects run in the same chain as DSP procedures, ordered by priority. A type with no
// registered effect returns 0 with ERROR_ILLTYPE.
HFX ChannelSetFX(HCHANNEL handle, DWORD type, int priority);
bool ChannelRemoveFX(HCHANNEL handle, HFX fx);
bool FXSetParameters(HFX fx, const void* params);
bool FXGetParameters(HFX fx, void* params);

// Confines a decoding stream to [start, end) seconds of what it decodes (end <= 0: to its end),
// before any data is pulled from it: its position and length count from `start`, a seek beyond
// the range's length fails with ERROR_POSITION, it ends at `end`, and its chapters are those
// inside the range, counted from `start`. ERROR_DECODE for a stream that is not decoding,
// ERROR_POSITION for a range outside the stream, ERROR_ALREADY once data was pulled or a range set.
bool StreamSetRange(HSTREAM handle, double start_seconds, double end_seconds);

// Skips silence in a decoding stream: every pause longer than `threshold_ms` (20..60000) is cut
// to that length, half of it kept on each side of the cut and the halves joined with a 5 ms
// crossfade. A pause is judged against the stream's own level (a quiet programme is not cut).
// Positions, lengths and seeks of the stream, and of a tempo stream made from it, stay those of
// the file: the frames delivered are fewer, the position jumps over each cut. May be called at
// any time, also while the stream plays under a tempo stream; 0 switches it off (a pause being
// cut closes at once). ERROR_DECODE for a stream that is not decoding, ERROR_ILLPARAM for a
// threshold out of range.
bool StreamSetSilenceSkip(HSTREAM handle, DWORD threshold_ms);
// Seconds of the file cut out of a decoding stream so far (a pause heard twice counts twice);
// 0 when skipping was never switched on; -1 for an unknown or not decoding stream.
double StreamGetSilenceSkipped(HSTREAM handle);

// ---- Chapters -------------------------------------------------------------------------------
struct ChapterMark {
  double start = 0;  // seconds from the stream's start
  double end = -1;   // seconds; -1 when the container does not say
  std::string title; // as the container holds it (UTF-8), may be empty
};
// The container's own chapter list (MP4/M4B Nero chapters and QuickTime chapter tracks,
// Matroska/WebM, Ogg chapter comments, as the decoder reads them), ascending by start; empty
// (ERROR_NOTAVAIL) when it has none.
std::vector<ChapterMark> ChannelGetChapters(HCHANNEL handle);

// ---- Tempo stream ---------------------------------------------------------------------------
// A stream that changes tempo, pitch and rate of a decoding channel. With FX_FREESOURCE the
// source is freed with the tempo stream. Positions and lengths are those of the source.
HSTREAM TempoCreate(HSTREAM source, DWORD flags);
// Gapless playback: queues the decoding stream `next` (same rate and channel count as the
// tempo stream's source, else ERROR_FORMAT) to follow the part that plays now, with no gap: its
// first frame is read right after the last frame of the part before, through the same tempo
// processing and DSP chain. The tempo stream owns `next` from then on and frees it with itself
// (or once a later part is heard). Positions, lengths and seeks of the tempo stream are those of
// the part being heard; SYNC_JOIN tells when a queued part begins to be heard, SYNC_END only
// comes at the end of the last part. `next` 0 takes back a queued part that has not begun to be
// read (false with ERROR_ALREADY once it has); one part at a time may wait (ERROR_ALREADY).
bool TempoQueueNext(HSTREAM tempo, HSTREAM next);

// ---- MIDI -----------------------------------------------------------------------------------
struct MidiFont {
  HSOUNDFONT font = 0;
  int preset = -1;  // -1: all presets
  int bank = 0;
};
HSTREAM MidiStreamCreateFile(const std::string& path, QWORD offset, QWORD length, DWORD flags,
                             DWORD freq);
HSOUNDFONT MidiFontInit(const std::string& path, DWORD flags);
bool MidiFontFree(HSOUNDFONT font);
// handle 0 sets the default fonts of streams created later.
bool MidiStreamSetFonts(HSTREAM handle, const MidiFont* fonts, DWORD count);
// The soundfont Debian installs, or empty when none is installed.
std::string DefaultSoundFontPath();

// ---- Format modules -------------------------------------------------------------------------
// The decoders this layer offers, by module name, and whether each is usable on this system.
struct FormatModule {
  std::string name;        // e.g. "flac"
  std::string describes;   // e.g. "FLAC (FFmpeg)"
  bool available = false;
};
std::vector<FormatModule> FormatModules();

}  // namespace audio
