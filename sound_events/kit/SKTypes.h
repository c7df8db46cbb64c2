#ifndef SKTYPES_H
#define SKTYPES_H

// The audio kit's numbers and records. Every value below that project files,
// banks or callers store (mode bits, open states, time units, DSP types,
// output types, callback kinds, result codes) is part of the kit's contract
// and must never be renumbered.
//
// Conventions of the whole kit:
// - Every operation returns an SKResult: 0 for success, one of the codes
//   below otherwise. No exception leaves the kit.
// - Output arguments may be null where a call says so; a required null output
//   answers SK_ERR_INVALID_PARAM.
// - Volumes are linear (0..1), pans -1 (left) .. +1 (right), frequencies in Hz,
//   3D positions in the caller's distance units, times on the mixer clock in
//   output frames.

#include <cstddef>
#include <cstdint>

typedef int SKResult;

// Result codes. The event system shares this numbering so that a kit failure
// passes up unchanged.
enum : int {
  SK_OK = 0,
  SK_ERR_CHANNEL_ALLOC = 10,         // no channel could be found or stolen
  SK_ERR_CHANNEL_STOLEN = 11,        // the channel now plays another sound
  SK_ERR_DSP_NOTFOUND = 16,          // plug-in or DSP unit not found
  SK_ERR_FILE_BAD = 19,              // error loading a file, bad file handle
  SK_ERR_FILE_DISKEJECTED = 21,      // media ejected (an asynchronous read was cancelled)
  SK_ERR_FILE_EOF = 22,              // short read of essential data
  SK_ERR_FILE_NOTFOUND = 23,
  SK_ERR_FILE_UNWANTED = 24,
  SK_ERR_FORMAT = 25,                // unsupported file or audio format
  SK_ERR_UNINITIALIZED = 31,
  SK_ERR_INITIALIZED = 32,
  SK_ERR_INTERNAL = 33,
  SK_ERR_INVALID_HANDLE = 36,
  SK_ERR_INVALID_PARAM = 37,
  SK_ERR_INVALID_POSITION = 38,
  SK_ERR_MEMORY = 43,
  SK_ERR_MEMORY_CANTPOINT = 44,      // data cannot be played from the caller's memory
  SK_ERR_NEEDS2D = 46,
  SK_ERR_NEEDS3D = 47,
  SK_ERR_NEEDSSOFTWARE = 49,
  SK_ERR_NOTREADY = 54,
  SK_ERR_OUTPUT_CREATEBUFFER = 56,
  SK_ERR_REVERB_INSTANCE = 71,
  SK_ERR_TOOMANYCHANNELS = 77,
  SK_ERR_READONLY = 78,               // a read-only setting was written
  SK_ERR_UNSUPPORTED = 80,
  SK_ERR_VERSION = 82,
  // Codes of the event system built on the kit.
  SK_ERR_EVENT_FAILED = 83,
  SK_ERR_EVENT_INFOONLY = 84,
  SK_ERR_EVENT_INTERNAL = 85,
  SK_ERR_EVENT_MAXSTREAMS = 86,
  SK_ERR_EVENT_MISMATCH = 87,
  SK_ERR_EVENT_NAMECONFLICT = 88,
  SK_ERR_EVENT_NOTFOUND = 89,
  SK_ERR_EVENT_GUIDCONFLICT = 91,
  SK_ERR_EVENT_ALREADYLOADED = 92,
  SK_ERR_MUSIC_UNINITIALIZED = 93,
  SK_ERR_MUSIC_NOTFOUND = 94,
  SK_ERR_MUSIC_NOCALLBACK = 95,
};

// The message of a result code (one table for the kit and the event system).
const char* SKResultString(SKResult result);

// A getter's answer: the value through the caller's pointer, or
// SK_ERR_INVALID_PARAM when the pointer is null.
template <typename T, typename V>
SKResult SKAnswer(T* out, const V& value) {
  if (!out) return SK_ERR_INVALID_PARAM;
  *out = value;
  return SK_OK;
}

// Open-mode bits of sounds and channels.
enum : uint32_t {
  SK_DEFAULT = 0,
  SK_LOOP_OFF = 0x1,
  SK_LOOP_NORMAL = 0x2,
  SK_LOOP_BIDI = 0x4,
  SK_2D = 0x8,
  SK_3D = 0x10,
  SK_HARDWARE = 0x20,  // accepted; the kit mixes everything in software
  SK_SOFTWARE = 0x40,
  SK_CREATESTREAM = 0x80,
  SK_CREATESAMPLE = 0x100,
  SK_CREATECOMPRESSEDSAMPLE = 0x200,
  SK_OPENMEMORY = 0x800,               // the name argument is the file's bytes (create info length)
  SK_NONBLOCKING = 0x10000,            // open on a loader thread; poll the open state
  SK_3D_HEADRELATIVE = 0x40000,
  SK_3D_WORLDRELATIVE = 0x80000,
  SK_3D_LOGROLLOFF = 0x100000,         // inverse distance (also the default)
  SK_3D_LINEARROLLOFF = 0x200000,
  SK_3D_LINEARSQUAREROLLOFF = 0x400000,
  SK_IGNORETAGS = 0x2000000,           // no tags are read by any codec; accepted for callers
  SK_3D_CUSTOMROLLOFF = 0x4000000,
  SK_LOWMEM = 0x8000000,               // no sample names
  SK_OPENMEMORY_POINT = 0x10000000,    // play from the caller's memory where the data allows
};
constexpr uint32_t SK_LOOP_MASK = SK_LOOP_OFF | SK_LOOP_NORMAL | SK_LOOP_BIDI;
constexpr uint32_t SK_3D_ROLLOFF_MASK =
    SK_3D_LOGROLLOFF | SK_3D_LINEARROLLOFF | SK_3D_LINEARSQUAREROLLOFF | SK_3D_CUSTOMROLLOFF;

// Time units of lengths and positions.
enum : uint32_t {
  SK_TIMEUNIT_MS = 1,
  SK_TIMEUNIT_PCM = 2,        // frames
  SK_TIMEUNIT_PCMBYTES = 4,   // frames x channels x bytes of the decoded format
  SK_TIMEUNIT_RAWBYTES = 8,   // bytes as stored in the file
};

// Open states of a sound.
enum SKOpenState : int {
  SK_OPENSTATE_READY = 0,
  SK_OPENSTATE_LOADING = 1,
  SK_OPENSTATE_ERROR = 2,
  SK_OPENSTATE_CONNECTING = 3,
  SK_OPENSTATE_BUFFERING = 4,
  SK_OPENSTATE_SEEKING = 5,   // a stream switches subsound or position
  SK_OPENSTATE_PLAYING = 6,   // a stream that a channel plays
  SK_OPENSTATE_SETPOSITION = 7,
};

// Sample formats of wave data.
enum SKSoundFormat : int {
  SK_FORMAT_NONE = 0,
  SK_FORMAT_PCM8 = 1,
  SK_FORMAT_PCM16 = 2,
  SK_FORMAT_PCM24 = 3,
  SK_FORMAT_PCM32 = 4,
  SK_FORMAT_PCMFLOAT = 5,
  // 6, 8, 9, 10 and 12 to 15 are formats of other machines: known by their
  // block sizes only, never decoded.
  SK_FORMAT_IMAADPCM = 7,
  SK_FORMAT_MPEG = 11,
};

// Kinds of files, as codecs report them and callers suggest them.
enum SKSoundType : int {
  SK_SOUND_TYPE_UNKNOWN = 0,
  SK_SOUND_TYPE_RAW = 1,
  SK_SOUND_TYPE_WAV = 3,
  SK_SOUND_TYPE_BANK = 7,
};

// Outputs.
enum SKOutputType : int {
  SK_OUTPUT_AUTODETECT = 0,  // SDL audio, or no sound when it cannot be opened
  SK_OUTPUT_UNKNOWN = 1,
  SK_OUTPUT_NOSOUND = 2,     // mixes in real time and discards; the clock advances
  SK_OUTPUT_SDL = 3,
  SK_OUTPUT_WAVWRITER = 4,   // mixes in real time into a WAV file
  SK_OUTPUT_NRT = 5,         // non-real time: each update mixes one DSP buffer
  SK_OUTPUT_WAVWRITER_NRT = 6,
};

// Speaker modes. The output is stereo; wider modes are folded down.
enum SKSpeakerMode : int {
  SK_SPEAKERMODE_RAW = 0,
  SK_SPEAKERMODE_MONO = 1,
  SK_SPEAKERMODE_STEREO = 2,
  SK_SPEAKERMODE_QUAD = 3,
  SK_SPEAKERMODE_SURROUND = 4,
  SK_SPEAKERMODE_5POINT1 = 5,
  SK_SPEAKERMODE_7POINT1 = 6,
};

// Speakers, in the order of speaker levels.
enum SKSpeaker : int {
  SK_SPEAKER_FRONT_LEFT = 0,
  SK_SPEAKER_FRONT_RIGHT = 1,
  SK_SPEAKER_FRONT_CENTER = 2,
  SK_SPEAKER_LOW_FREQUENCY = 3,
  SK_SPEAKER_BACK_LEFT = 4,
  SK_SPEAKER_BACK_RIGHT = 5,
  SK_SPEAKER_SIDE_LEFT = 6,
  SK_SPEAKER_SIDE_RIGHT = 7,
  SK_SPEAKER_MAX = 8,
};

// DSP unit types.
enum SKDSPType : int {
  SK_DSP_TYPE_UNKNOWN = 0,
  SK_DSP_TYPE_MIXER = 1,            // the head unit of a channel group
  SK_DSP_TYPE_OSCILLATOR = 2,
  SK_DSP_TYPE_LOWPASS = 3,          // resonant low-pass
  SK_DSP_TYPE_ITLOWPASS = 4,        // resonant low-pass, resonance in 0..127
  SK_DSP_TYPE_HIGHPASS = 5,
  SK_DSP_TYPE_PARAMEQ = 10,         // peaking equaliser
  SK_DSP_TYPE_SFXREVERB = 17,       // the reverb tank of the kit's reverb objects, with a dry level
  SK_DSP_TYPE_LOWPASS_SIMPLE = 18,
  SK_DSP_TYPE_HIGHPASS_SIMPLE = 22,
};

// Parameters of the DSP types, by index.
enum : int {
  SK_DSP_OSCILLATOR_TYPE = 0,  // 0 sine, 1 square, 2 saw up, 3 saw down, 4 triangle, 5 noise
  SK_DSP_OSCILLATOR_RATE = 1,  // Hz
  SK_DSP_LOWPASS_CUTOFF = 0,
  SK_DSP_LOWPASS_RESONANCE = 1,
  SK_DSP_HIGHPASS_CUTOFF = 0,
  SK_DSP_HIGHPASS_RESONANCE = 1,
  SK_DSP_PARAMEQ_CENTER = 0,
  SK_DSP_PARAMEQ_BANDWIDTH = 1,  // octaves
  SK_DSP_PARAMEQ_GAIN = 2,       // linear
  SK_DSP_SFXREVERB_DRYLEVEL = 0,  // mB; the others but 3 are the reverb properties' fields
  SK_DSP_SFXREVERB_ROOM = 1,
  SK_DSP_SFXREVERB_ROOMHF = 2,
  SK_DSP_SFXREVERB_ROOMROLLOFFFACTOR = 3,  // kept, not heard: a unit has no distance
  SK_DSP_SFXREVERB_DECAYTIME = 4,
  SK_DSP_SFXREVERB_DECAYHFRATIO = 5,
  SK_DSP_SFXREVERB_REFLECTIONSLEVEL = 6,
  SK_DSP_SFXREVERB_REFLECTIONSDELAY = 7,
  SK_DSP_SFXREVERB_REVERBLEVEL = 8,
  SK_DSP_SFXREVERB_REVERBDELAY = 9,
  SK_DSP_SFXREVERB_DIFFUSION = 10,
  SK_DSP_SFXREVERB_HFREFERENCE = 11,
  SK_DSP_SFXREVERB_DENSITY = 12,
  SK_DSP_SFXREVERB_LFREFERENCE = 13,
  SK_DSP_SFXREVERB_ROOMLF = 14,
};

// Plug-in kinds.
enum SKPluginType : int {
  SK_PLUGINTYPE_OUTPUT = 0,
  SK_PLUGINTYPE_CODEC = 1,
  SK_PLUGINTYPE_DSP = 2,
};

// System init flags.
enum : uint32_t {
  SK_INIT_NORMAL = 0,
  SK_INIT_3D_RIGHTHANDED = 0x2,
  SK_INIT_OCCLUSION_LOWPASS = 0x8,  // direct occlusion also muffles, besides lowering the gain
};

// Driver capability bits.
enum : uint32_t {
  SK_CAPS_NONE = 0,
  SK_CAPS_HARDWARE_EMULATED = 0x2,  // a driver that needs a larger DSP buffer
};

// Kinds of the channel callback; it runs on the thread that calls
// SKSystem::update.
enum SKChannelCallbackType : int {
  SK_CHANNEL_CALLBACKTYPE_END = 0,        // the channel ended by itself
  SK_CHANNEL_CALLBACKTYPE_VIRTUALVOICE = 1,
  SK_CHANNEL_CALLBACKTYPE_SYNCPOINT = 2,  // data1: the sync point's index in the sound
  SK_CHANNEL_CALLBACKTYPE_OCCLUSION = 3,  // data1, data2: float* direct and reverb occlusion
};

// Kinds of the system callback; it runs on the thread that calls update.
enum SKSystemCallbackType : int {
  SK_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED = 0,
  SK_SYSTEM_CALLBACKTYPE_DEVICELOST = 1,
  SK_SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED = 2,
  SK_SYSTEM_CALLBACKTYPE_THREADCREATED = 3,
  SK_SYSTEM_CALLBACKTYPE_BADDSPCONNECTION = 4,
  SK_SYSTEM_CALLBACKTYPE_BADDSPLEVEL = 5,
};

// Channel indices for SKSystem::playSound.
enum : int {
  SK_CHANNEL_FREE = -1,   // a free channel, or steal the least important one
  SK_CHANNEL_REUSE = -2,  // the channel the caller passes in, else a free one
};

// Memory categories of the kit's memory tracker.
enum : uint32_t {
  SK_MEMBITS_OTHER = 0x1,
  SK_MEMBITS_STRING = 0x2,
  SK_MEMBITS_SYSTEM = 0x4,
  SK_MEMBITS_CHANNELGROUP = 0x40,
  SK_MEMBITS_CODEC = 0x80,
  SK_MEMBITS_FILE = 0x100,
  SK_MEMBITS_SOUND = 0x200,
  SK_MEMBITS_STREAMBUFFER = 0x1000,
  SK_MEMBITS_DSP = 0x4000,
  SK_MEMBITS_REVERB = 0x40000,
  SK_MEMBITS_SYNCPOINT = 0x200000,
  SK_MEMBITS_ALL = 0xFFFFFFFFu,
};

struct SKVector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// The system's advanced settings: a record of 23 words whose first word is its
// own size (92). Zero means "the kit's default" for every setting.
struct SKAdvancedSettings {
  int cbSize = sizeof(SKAdvancedSettings);
  int maxCompressedCodecs = 0;       // shared compressed-sample decoders (default 32)
  int maxADPCMCodecs = 0;            // shared ADPCM decoders (default 32)
  int maxPCMCodecs = 0;
  int max3DReverbs = 0;              // 3D reverb objects (default 64)
  float virtualVolume = 0.0f;        // channels quieter than this skip mixing (0: never)
  int loaderRequestPoolSize = 0;     // requests pooled by loaders built on the kit (64)
  int defaultDecodeBufferMs = 0;     // stream decode buffer in milliseconds (400)
  int musicCacheDelayMs = 0;         // look-ahead of music scheduled on the clock (400)
  float distanceFilterCenterFreq = 0.0f;  // (1500)
  int stackSizeStream = 0;
  int stackSizeLoader = 0;
  int stackSizeMixer = 0;
  int reserved[10] = {};
};
static_assert(sizeof(SKAdvancedSettings) == 92, "the advanced settings record is 92 bytes");

// Reverb properties: 20 fields of 4 bytes, by position.
struct SKReverbProperties {
  int Instance = 0;            // 0..3
  int Environment = -1;
  float EnvDiffusion = 1.0f;
  int Room = -10000;           // millibels
  int RoomHF = -10000;
  int RoomLF = 0;
  float DecayTime = 1.0f;
  float DecayHFRatio = 1.0f;
  float DecayLFRatio = 1.0f;
  int Reflections = -2602;
  float ReflectionsDelay = 0.007f;
  int Reverb = 200;
  float ReverbDelay = 0.011f;
  float ModulationTime = 0.25f;
  float ModulationDepth = 0.0f;
  float HFReference = 5000.0f;
  float LFReference = 250.0f;
  float Diffusion = 0.0f;
  float Density = 0.0f;
  unsigned int Flags = 0x33F;
};
static_assert(sizeof(SKReverbProperties) == 80, "the reverb properties record is 20 words");

class SKDSP;

// A channel's send to the reverb instances named by the instance bits of Flags
// (0x10 << instance).
struct SKReverbChannelProperties {
  int Direct = 0;   // millibels
  int Room = 0;     // millibels
  unsigned int Flags = 0;
  SKDSP* ConnectionPoint = nullptr;
};
constexpr unsigned int SK_REVERB_CHANNELFLAGS_INSTANCE0 = 0x10;

// Options of SKSystem::createSound. cbSize must be sizeof(SKCreateSoundInfo).
struct SKCreateSoundInfo {
  int cbSize = sizeof(SKCreateSoundInfo);
  unsigned int length = 0;          // bytes of an SK_OPENMEMORY image
  unsigned int fileOffset = 0;      // where the file starts within the named file
  int decodeBufferSize = 0;         // stream decode buffer in ms (0: the default)
  int initialSubsound = 0;          // the subsound a stream starts on
  int numSubsounds = 0;             // the subsound count the inclusion list stands for
  const int* inclusionList = nullptr;  // subsound indices to load; others stay absent
  int inclusionListNum = 0;
  const char* encryptionKey = nullptr;  // bank key: files not starting "FSB" are deciphered
  int suggestedSoundType = SK_SOUND_TYPE_UNKNOWN;  // codec tried first
  unsigned int initialSeekPosition = 0;
  unsigned int initialSeekPosType = 0;  // time unit of initialSeekPosition
  int speakerMap = 0;               // 1, 2 or 3: channel layouts codecs may flag
  int nonBlockThreadId = 0;         // loader thread 0..4 of an SK_NONBLOCKING open
  class SKAsyncOp* asyncOp = nullptr;  // cancels the open's file reads (they answer 21)
  void* userData = nullptr;
};

// One parameter of a DSP unit.
struct SKDSPParameterInfo {
  char name[16] = {};
  char label[16] = {};
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;
};

// File callbacks that replace the kit's own file access (see SKSystem::setFileSystem).
typedef SKResult (*SKFileOpenCallback)(const char* name, int unicode, unsigned int* size, void** handle,
                                       void** userData);
typedef SKResult (*SKFileCloseCallback)(void* handle, void* userData);
typedef SKResult (*SKFileReadCallback)(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead,
                                       void* userData);
typedef SKResult (*SKFileSeekCallback)(void* handle, unsigned int position, void* userData);

class SKSystem;
class SKChannel;

typedef SKResult (*SKSystemCallback)(SKSystem* system, int type, void* data1, void* data2);
typedef SKResult (*SKChannelCallback)(SKChannel* channel, int type, void* data1, void* data2);
// Receives every mixed block: interleaved stereo float frames, and the mixer
// clock of the first frame. Runs on the mixing thread.
typedef void (*SKCaptureCallback)(const float* frames, unsigned int count, uint64_t clock, void* userData);
// Asked before a bank whose flags request it is opened; an answer above 1 refuses.
typedef int (*SKFormatAcceptCallback)(uint32_t openMode, int format);

#endif
