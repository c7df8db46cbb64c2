/*
 * Owns the audio kit's start-up, shutdown and per-frame driving for the process-wide manager that
 * Get creates lazily. Start reads the bank key from the environment, then StartKit sets up sound
 * memory, the event system, the output device and the file callbacks in that order; any failure
 * makes Start call Stop, which releases the event system and the sound memory. Update does nothing
 * until a start has succeeded. After that it trims the voice cache every frame and runs the mix,
 * instance and reverb steps on a fixed tick. Test hooks can switch the output to a non-real-time
 * mix whose clock follows the mixed frames.
 */
#include "EventManager.h"

#include "EventHandle.h"
#include "EventSystem.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "SKMemory.h"
#include "SKSystem.h"
#include "USFileUtil.h"
#include "ZLFile.h"
#include "ZLProcess.h"
#include "zl_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const char* const EventManager::kDefaultReverbName = "DEFAULT_REVERB";

namespace {

// The key that opens the game's enciphered banks comes from the machine's
// configuration: the program carries none of its own. The kit's decipher
// takes keys of at most 32 characters.
const char* const kProjectKeyVariable = "QUILLMOOR_SOUND_KEY";
// ReadProjectKey discards any longer key entirely rather than truncating it, so ProjectKey then
// reports no key.
constexpr size_t kLongestProjectKey = 32;

// Held in a function-local static so Get can create the manager on first use and ResetForTesting
// can destroy it.
std::unique_ptr<EventManager>& Instance() {
  static std::unique_ptr<EventManager> sManager;
  return sManager;
}

// Settings for the non-real-time test mix; mBlockFrames of 0 means disabled, and an empty mFile
// means mix without writing a file.
struct TestOutput {
  bool mEnabled = false;
  std::string mFile;
  unsigned int mBlockFrames = 1024;
};

TestOutput& NonRealTime() {
  static TestOutput sOutput;
  return sOutput;
}

// Event time of a non-real-time mix follows the mixed frames (from 1: events
// take a time of 0 for one never set).
unsigned int MixerMilliseconds() {
  // With no kit yet, the clock reports 1, the earliest time that counts as set.
  SKSystem* kit = EventManager::Get().Kit();
  if (!kit) return 1;
  int rate = 48000;
  kit->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Example: a DSP clock of 96000 frames at 48000 Hz gives 96000*1000/48000 + 1 = 2001 ms.
  return static_cast<unsigned int>(kit->getDSPClock64() * 1000 / static_cast<uint64_t>(rate)) + 1;
}

}  // namespace

EventManager& EventManager::Get() {
  std::unique_ptr<EventManager>& manager = Instance();
  // Created on first call; after ResetForTesting the next call builds a fresh, stopped manager.
  if (!manager) manager.reset(new EventManager());
  return *manager;
}

void EventManager::ResetForTesting() {
  Instance().reset();
}

void EventManager::SetNonRealTimeOutputForTesting(const char* captureFile, unsigned int blockFrames) {
  TestOutput& output = NonRealTime();
  // A blockFrames of 0 turns the test mix off; a null file becomes an empty name, which selects
  // the mix without a writer.
  output.mEnabled = blockFrames > 0;
  output.mFile = captureFile ? captureFile : "";
  output.mBlockFrames = blockFrames;
}

EventManager::~EventManager() {
  // Instances stopped while the event system goes must not call back into freed records.
  for (EventInstance* record : mLive) {
    // Only records with a running event handle still have a kit callback pointing at them, so only
    // those are detached before deletion.
    if (record->IsPlaying()) EventHandle::SetCallback(record->mInternalData, nullptr, nullptr);
    delete record;
  }
  mLive.clear();
  // Stop runs after the records are gone, so releasing the event system cannot reach them.
  Stop();
}

const char* EventManager::ProjectKey() const {
  return mProjectKey.empty() ? nullptr : mProjectKey.c_str();
}

void EventManager::ReadProjectKey() {
  mProjectKey = ZLProcess::GetEnvironmentValue(kProjectKeyVariable);
  // An unset variable or a key over 32 characters both leave mProjectKey empty, which makes
  // ProjectKey return null.
  if (mProjectKey.size() > kLongestProjectKey) mProjectKey.clear();
}

// Start, stop and update.

void EventManager::Start() {
  ReadProjectKey();
  // Any partial set-up is torn down here, because StartKit returns early without undoing its own
  // steps.
  if (!StartKit()) Stop();
}

bool EventManager::StartKit() {
  SKAdvancedSettings advanced;
  advanced.maxCompressedCodecs = static_cast<int>(mParams.mCompressedCodecs);
  advanced.maxADPCMCodecs = static_cast<int>(mParams.mADPCMCodecs);

  // 4096 MB shifted left by 20 would not fit in the 32-bit size; for example, 32 MB gives 33554432
  // bytes.
  if (mParams.mSoundMemoryMB >= 4096) return false;
  mSoundMemorySize = mParams.mSoundMemoryMB << 20;
  // A size of 0 allocates nothing and then fails the check below, so a start with no sound memory
  // always fails.
  mSoundMemory = mSoundMemorySize ? zl_malloc(mSoundMemorySize) : nullptr;
  if (!mSoundMemory || SKMemoryInitialize(mSoundMemory, mSoundMemorySize) != SK_OK) {
    zl_free(mSoundMemory);
    mSoundMemory = nullptr;
    mSoundMemorySize = 0;
    return false;
  }

  EventSystemHandle handle = nullptr;
  if (EventSystemCreate(&handle) != SK_OK) return false;
  mSystem = EventSystem::FromHandle(handle);
  // mKit is borrowed from the event system and becomes invalid when Stop releases it.
  if (mSystem->GetLowLevelSystem(&mKit) != SK_OK) return false;
  if (mKit->setCallback(OnSystemCallback) != SK_OK || mKit->setAdvancedSettings(&advanced) != SK_OK) return false;
  if (mParams.mDisableSound) mKit->setOutput(SK_OUTPUT_NOSOUND);
  // Runs after the disable-sound output choice, so an enabled test mix replaces it.
  UseNonRealTimeOutput();

  int drivers = 0;
  if (mKit->getNumDrivers(&drivers) != SK_OK) return false;
  SKResult result;
  // With no output driver, the no-sound output is used and InitEventSystem gets no stereo retry.
  if (drivers == 0) {
    if (mKit->setOutput(SK_OUTPUT_NOSOUND) != SK_OK) return false;
    result = InitEventSystem(false);
  } else {
    uint32_t caps = 0;
    int speakerMode = 0;
    if (mKit->getDriverCaps(0, &caps, nullptr, nullptr, &speakerMode) != SK_OK ||
        mKit->setSpeakerMode(speakerMode) != SK_OK)
      return false;
    // Emulated hardware gets a DSP buffer of 10 blocks of 1024 samples.
    if ((caps & SK_CAPS_HARDWARE_EMULATED) && mKit->setDSPBufferSize(1024, 10) != SK_OK) return false;
    char name[256] = {};
    if (mKit->getDriverInfo(0, name, sizeof(name)) != SK_OK) return false;
    int maxInput = static_cast<int>(mParams.mMaxInputChannels);
    // One driver, matched by a substring of its name, is forced to 48 kHz float output.
    if (std::strstr(name, "SigmaTel")) {
      result = mKit->setSoftwareFormat(48000, SK_FORMAT_PCMFLOAT, 0, maxInput, 1);
    } else {
      int rate = 0, format = 0, outputs = 0, input = 0, resampler = 0, bits = 0;
      result = mKit->getSoftwareFormat(&rate, &format, &outputs, &input, &resampler, &bits);
      // Every other driver keeps its current software format; only the maximum input channel count
      // is replaced.
      if (result == SK_OK) result = mKit->setSoftwareFormat(rate, format, outputs, maxInput, resampler, bits);
    }
    if (result != SK_OK) return false;
    result = InitEventSystem(true);
  }
  if (result != SK_OK) return false;
  // The clock is installed only after the event system has been initialised.
  if (NonRealTime().mEnabled) mSystem->SetClock(MixerMilliseconds);

  if (mSystem->SetMediaPath("") != SK_OK) return false;
  if (mKit->set3DSettings(mParams.mDopplerScale, 1.0f, 1.0f) != SK_OK) return false;
  int speakerMode = 0;
  if (mKit->getSpeakerMode(&speakerMode) != SK_OK) return false;
  if (speakerMode >= SK_SPEAKERMODE_SURROUND &&
      mKit->set3DSpeakerPosition(SK_SPEAKER_FRONT_CENTER, 0.0f, 1.0f, false) != SK_OK)
    return false;
  // Both limits are in bytes: the soft limit is the maximum minus the buffer, and Update evicts
  // above it.
  mVoices.SetLimits((mParams.mVoiceLRUMaxMB - mParams.mVoiceLRUBufferMB) << 20, mParams.mVoiceLRUMaxMB << 20);
  // mStarted is set before the last two calls, so a failure in setFileSystem still reaches Stop
  // with the manager marked started.
  mStarted = true;
  mKit->setStreamBufferSize(16384, SK_TIMEUNIT_RAWBYTES);
  // A start retried after a failure keeps the base record it made before.
  if (mReverbInstances.empty()) {
    // The base record always has index 0; UpdateReverbs visits it last, and SetDefaultReverb
    // writes to it.
    std::unique_ptr<ReverbInstance> base(new ReverbInstance());
    base->mName = kDefaultReverbName;
    base->Take(SKReverbProperties());
    base->mHandle = mReverbHandles.Allocate(base.get());
    mReverbInstances.push_back(std::move(base));
  }
  return mKit->setFileSystem(FileOpen, FileClose, FileRead, FileSeek, 2048) == SK_OK;
}

void EventManager::UseNonRealTimeOutput() {
  const TestOutput& output = NonRealTime();
  if (!output.mEnabled) return;
  // A non-empty capture file selects the writer output, which InitEventSystem hands the file name
  // as driver data.
  mKit->setOutput(output.mFile.empty() ? SK_OUTPUT_NRT : SK_OUTPUT_WAVWRITER_NRT);
}

SKResult EventManager::InitEventSystem(bool retry) {
  const TestOutput& output = NonRealTime();
  void* driverData = nullptr;
  if (output.mEnabled) {
    // Each kit update then mixes exactly mBlockFrames frames, in 4 buffers.
    mKit->setDSPBufferSize(output.mBlockFrames, 4);
    if (!output.mFile.empty()) driverData = const_cast<char*>(output.mFile.c_str());
  }
  int channels = static_cast<int>(mParams.mVirtualChannels);
  uint32_t kitFlags = (mParams.mRightHanded ? SK_INIT_3D_RIGHTHANDED : 0u) |
                      (mParams.mDistantLowpass ? SK_INIT_OCCLUSION_LOWPASS : 0u);
  SKResult result = mSystem->EventSystemInit(channels, kitFlags, driverData, ES_INIT_FAIL_ON_MAX_STREAMS);
  // A failure to create the output buffer is retried once in stereo, and only when a real driver
  // exists.
  if (result == SK_ERR_OUTPUT_CREATEBUFFER && retry) {
    mKit->setSpeakerMode(SK_SPEAKERMODE_STEREO);
    result = mSystem->EventSystemInit(channels, kitFlags, driverData, ES_INIT_FAIL_ON_MAX_STREAMS);
  }
  return result;
}

void EventManager::Stop() {
  if (mSystem) EventSystem_Release(mSystem->Handle());
  mSystem = nullptr;
  mKit = nullptr;
  mStarted = false;
  // The kit released every sound with its system.
  mVoices = VoiceLRU();
  // The block is freed only when the kit's memory manager releases it; either way the pointer and
  // size are cleared.
  if (mSoundMemory && SKMemoryRelease() == SK_OK) zl_free(mSoundMemory);
  mSoundMemory = nullptr;
  mSoundMemorySize = 0;
}

void EventManager::Update(float step) {
  if (!mStarted) return;
  UpdatePendingUnloads(step);
  // At most one voice is evicted per frame, so an overshoot drains over several frames.
  if (mVoices.CurrentSize() > mVoices.SoftLimit()) mVoices.EvictOne(VoiceLRU::Now());
  mTickCountdown -= step;
  if (mTickCountdown >= 0.0f) return;
  // Measures the time since the last tick, overshoot included. Example: a countdown of 0.01 s
  // minus a 0.0167 s frame gives -0.0067 s, so tickStep is 0.0333 + 0.0067 = 0.04 s.
  float tickStep = kTickLength - mTickCountdown;
  // The overshoot is not carried into the next countdown.
  mTickCountdown = kTickLength;
  UpdateDucking(tickStep);
  UpdateInstances(tickStep);
  UpdateRetriggerTimers(tickStep);
  UpdateReverbs();
  // UpdateDistanceFilters uses mSystem and mKit without checking them, so mStarted is tested again
  // after the earlier steps.
  if (mStarted) UpdateDistanceFilters();
}

// Kit hooks.

SKResult EventManager::OnSystemCallback(SKSystem*, int type, void*, void*) {
  // The hook is static, so it reaches the state through the process-wide manager.
  EventManager& manager = Get();
  if (type == SK_SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED) {
    // An allocation failure is logged only once for each manager.
    if (!manager.mReportedOutOfMemory) {
      RIRALogFormatAtLevel(0, RIRALogMgr::LOG_ERROR,
                           "ZOMG, we ran out of sound memory. Someone tell team Audio to look into it ASAP!");
    }
    manager.mReportedOutOfMemory = true;
  } else if (type == SK_SYSTEM_CALLBACKTYPE_BADDSPCONNECTION || type == SK_SYSTEM_CALLBACKTYPE_BADDSPLEVEL) {
    RIRALogFormatAtLevel(0, RIRALogMgr::LOG_ERROR, "Audio kit internal error %d", type);
  }
  // Returns OK for every callback type, whether logged or not.
  return SK_OK;
}

SKResult EventManager::FileOpen(const char* name, int, unsigned int* size, void** handle, void** userData) {
  if (!name || !size || !handle) return SK_ERR_INVALID_PARAM;
  // The kit's name is made absolute before opening.
  std::string path = USFileUtil::GetAbsoluteFilePath(name, true);
  ZLFile* file = new ZLFile();
  if (file->Open(path.c_str(), "rb") != 0) {
    delete file;
    return SK_ERR_FILE_NOTFOUND;
  }
  // The size comes from seeking to the end; a negative Tell gives a size of 0.
  file->Seek(0, SEEK_END);
  long end = file->Tell();
  file->Seek(0, SEEK_SET);
  *size = end > 0 ? static_cast<unsigned int>(end) : 0u;
  *handle = file;
  if (userData) *userData = nullptr;
  return SK_OK;
}

SKResult EventManager::FileClose(void* handle, void*) {
  auto* file = static_cast<ZLFile*>(handle);
  if (file) file->Close();
  delete file;
  return SK_OK;
}

SKResult EventManager::FileRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead, void*) {
  unsigned int count = 0;
  if (handle && buffer) count = static_cast<unsigned int>(static_cast<ZLFile*>(handle)->Read(buffer, 1, size));
  // bytesRead is filled even on failure: 0 for a null handle or buffer, or the short count at end
  // of file.
  if (bytesRead) *bytesRead = count;
  if (!handle) return SK_ERR_FILE_BAD;
  // Any short read is reported as end of file, with the bytes that were read.
  return count == size ? SK_OK : SK_ERR_FILE_EOF;
}

SKResult EventManager::FileSeek(void* handle, unsigned int position, void*) {
  if (!handle) return SK_ERR_FILE_BAD;
  static_cast<ZLFile*>(handle)->Seek(position, SEEK_SET);
  return SK_OK;
}

// The listener.

void EventManager::SetListener(const SKVector& position, const SKVector& velocity, const SKVector& forward,
                               const SKVector& up) {
  if (!mStarted) return;
  auto finite = [](const SKVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  // A direction must be finite with a squared length above 1e-12.
  auto direction = [&](const SKVector& v) { return finite(v) && v.x * v.x + v.y * v.y + v.z * v.z > 1e-12f; };
  // The kit needs real directions: a collapsed microphone axis leaves the listener as it was.
  if (!finite(position) || !direction(forward) || !direction(up)) return;
  mSystem->SetListenerAttributes(0, &position, &velocity, &forward, &up);
}

SKVector EventManager::ToListenerSpace(const SKVector& p) const {
  const ListenerState& l = mListener;
  SKVector out;
  // Sums the listener axes weighted by p: x along mRight, y along mUp and z along mForward, with
  // no translation. With the default axes, the result equals p.
  out.x = l.mRight.x * p.x + l.mUp.x * p.y + l.mForward.x * p.z;
  out.y = l.mRight.y * p.x + l.mUp.y * p.y + l.mForward.y * p.z;
  out.z = l.mRight.z * p.x + l.mUp.z * p.y + l.mForward.z * p.z;
  return out;
}
