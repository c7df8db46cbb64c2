/*
 * Schedules music over ten segment players: it moves positions onto bar, beat or end points, keeps
 * a stack of themes, and picks each player's next segment. StartTheme either pushes a theme on the
 * stack, which the current slot follows, or gives it a slot of its own; EndTheme removes it and
 * may set a timed change. Update applies a due change, reports new bars and beats, moves the
 * primary role to a busy slot and updates every player. ChooseEntry and ChooseNext test entry and
 * link conditions against a slot's context, and Init must succeed first because most methods use
 * every slot's player without a null check.
 */
#include "MusicEngine.h"

#include "Composition.h"
#include "EventTypes.h"
#include "SKChannelGroup.h"
#include "SKMemory.h"
#include "SKSystem.h"
#include "SegmentPlayer.h"

#include <cmath>

// Quantising to bars and beats.

uint64_t QuantisePosition(const BeatClock& clock, uint64_t position, uint32_t kinds, uint32_t* reported) {
  *reported = kinds;
  // An unusable clock returns the position as is; positions before the start count as the start.
  if (!clock.sampleRate || !clock.beatsPerBar || !clock.beatUnit || clock.tempo <= 0.0f) return position;
  uint64_t rel = position > clock.start ? position - clock.start : 0;
  double perSecond = clock.tempo / 60.0;
  // At 48000 Hz and 120 bpm in 4/4, perSecond is 2, a bar is 96000 samples, an eighth is 12000 and
  // n is 8.
  double bar = 4.0 * clock.sampleRate * clock.beatsPerBar / (clock.beatUnit * perSecond);
  double eighth = clock.sampleRate / (2.0 * perSecond);
  int n = static_cast<int>(std::lround(8.0 * clock.beatsPerBar / clock.beatUnit));
  // Without a sync beat in the bar, beats fall back to bars.
  int m = (8 / clock.beatUnit) * clock.beatsPerBar;
  // m is the bar's eighths in integer steps; a beat unit above 8 makes it 0, so lowBits is 0 and
  // every beat request becomes a bar request.
  uint32_t lowBits = m >= 32 ? 0xFFFFFFFFu : ((1u << m) - 1);
  if ((kinds & MUSIC_SYNC_BEAT) && !(clock.syncMask & lowBits)) kinds = (kinds & ~MUSIC_SYNC_BEAT) | MUSIC_SYNC_BAR;

  const uint64_t none = UINT64_MAX;
  uint64_t barAt = none, beatAt = none;
  if (kinds & MUSIC_SYNC_BAR) {
    // Rounds up to a bar boundary, keeping an exact one: rel 100000 gives barAt 192000.
    double bars = std::ceil(static_cast<double>(rel) / bar);
    barAt = static_cast<uint64_t>(std::llround(bars * bar));
    if (barAt < rel) barAt = rel;
  }
  if ((kinds & MUSIC_SYNC_BEAT) && n > 0) {
    double barStart = std::floor(static_cast<double>(rel) / bar) * bar;
    // Two bars of eighths are scanned so that a sync eighth in the next bar is found; bit k%n of
    // syncMask marks eighth k. With rel 100000 and bit 1 set, 108000 is chosen.
    for (int k = 0; k < 2 * n; ++k) {
      uint64_t t = static_cast<uint64_t>(std::llround(barStart + k * eighth));
      if (t >= rel && (clock.syncMask >> (k % n) & 1u)) {
        beatAt = t;
        break;
      }
    }
  }
  uint64_t chosen = barAt < beatAt ? barAt : beatAt;
  uint32_t by = 0;
  if (chosen != none) by = (barAt == chosen ? MUSIC_SYNC_BAR : 0) | (beatAt == chosen ? MUSIC_SYNC_BEAT : 0);
  // An END request takes rel itself, keeping bar or beat bits only when their point was rel.
  if (kinds & MUSIC_SYNC_END) {
    if (chosen != rel) by = 0;
    chosen = rel;
    by |= MUSIC_SYNC_END;
  }
  // With no point found, reported keeps the kinds asked for, not a bar kind that a beat request
  // was turned into.
  if (chosen == none) return position;
  *reported = by;
  return clock.start + chosen;
}

// The theme stack.

void ThemeStack::Push(uint32_t theme, int32_t* serial) {
  *serial = 0;
  if (mCount == kCapacity) return;
  *serial = mNextSerial++;
  mEntries[mCount++] = {*serial, theme};
}

// Later entries shift down in order; an unknown serial changes nothing, and removing an entry
// below the top leaves CurrentTheme as it was.
void ThemeStack::Remove(int32_t serial) {
  for (int i = 0; i < mCount; ++i) {
    if (mEntries[i].serial != serial) continue;
    for (int k = i + 1; k < mCount; ++k) mEntries[k - 1] = mEntries[k];
    --mCount;
    return;
  }
}

bool ThemeStack::CueActive(uint32_t cue) {
  return mEngine->CueActive(cue);
}

// A view with no current theme whose cue questions go to a slot's state,
// while the slot plays a stinger.
namespace {

class StingerView : public MusicContext {
 public:
  explicit StingerView(MusicContext& state) : mState(state) {}
  uint32_t CurrentTheme() override { return 0; }
  bool CueActive(uint32_t cue) override { return mState.CueActive(cue); }

 private:
  MusicContext& mState;
};

ThemeRepository* Themes() {
  return CompositionRegistry::Instance()->Themes();
}
SegmentRepository* Segments() {
  return CompositionRegistry::Instance()->Segments();
}

}  // namespace

// The engine.

MusicEngine::MusicEngine() : mStack(this) {
}

MusicEngine::~MusicEngine() {
  for (PlayerSlot& slot : mSlots) {
    if (slot.player) {
      slot.player->Destroy();
      SKDelete(slot.player);
    }
  }
  if (mGroup) mGroup->release();
  SKFree(mCueCounts);
}

// The group is created before the players that take it. A failure partway keeps the earlier
// players for the destructor to free; slot 0 starts as current and primary, so only its inUse is
// the stack.
SKResult MusicEngine::Init(SKSystem* kit, MusicSettings* settings) {
  mKit = kit;
  SKResult result = kit->createChannelGroup("music engine", &mGroup);
  if (result != SK_OK) return result;
  if ((result = settings->SetChannelGroup(mGroup)) != SK_OK) return result;
  for (int i = 0; i < kPlayers; ++i) {
    PlayerSlot& slot = mSlots[i];
    slot.player = SKNew<SegmentPlayer>();
    if (!slot.player) return SK_ERR_MEMORY;
    if ((result = slot.player->Init(kit, mGroup, settings, this, i)) != SK_OK) return result;
    slot.state.Init(&mStack);
    slot.inUse = &slot.state;
  }
  mCurrent = mPrimary = 0;
  mSlots[0].inUse = &mStack;
  return SK_OK;
}

uint64_t MusicEngine::Now() const {
  return mKit->getDSPClock64();
}

SKResult MusicEngine::Notify(int type, void* parameter1, void* parameter2) {
  // Without a callback, sample creation and release fail with SK_ERR_MUSIC_NOCALLBACK, and other
  // notices succeed with nothing done.
  if (!mCallback) {
    return type == CALLBACK_CREATE_SAMPLE || type == CALLBACK_RELEASE_SAMPLE ? SK_ERR_MUSIC_NOCALLBACK : SK_OK;
  }
  return mCallback(type, parameter1, parameter2, mUserData);
}

void MusicEngine::AccountMemory(SKMemoryTracker* tracker) const {
  size_t bytes = sizeof(*this) + sizeof(CueCount) * mCueCountSize;
  for (const PlayerSlot& slot : mSlots) {
    bytes += sizeof(SegmentPlayer) + sizeof(SegmentInstance) * slot.player->RingCount();
  }
  tracker->AddEvent(ES_MEM_MUSIC, bytes);
}

// Only players are reset; the stack, cue counts and slot themes survive, and while inactive
// StartTheme still pushes stack themes but starts nothing.
void MusicEngine::Stop() {
  for (PlayerSlot& slot : mSlots) {
    if (slot.player) slot.player->Reset();
  }
  mActive = false;
}

// All players and slots are reset even after an error, but the first error returns before the
// stack, cue counts, clock and pending change are cleared and before CALLBACK_RESET is sent.
SKResult MusicEngine::Reset() {
  SKResult first = SK_OK;
  for (PlayerSlot& slot : mSlots) {
    SKResult result = slot.player->Reset();
    if (first == SK_OK) first = result;
    slot.state.SetTheme(0);
    slot.stinger = 0;
  }
  if (first != SK_OK) return first;
  mStack.Clear();
  SKFree(mCueCounts);
  mCueCounts = nullptr;
  mCueCountSize = 0;
  mBeatClock.Clear();
  mPendingChange = 0;
  return Notify(CALLBACK_RESET, nullptr, nullptr);
}

// An unknown cue is appended with delta as its count, one entry at a time; counts may go negative,
// entries are never removed, and a failed allocation keeps the old table.
SKResult MusicEngine::AddCueCount(uint32_t cue, int delta) {
  for (int i = 0; i < mCueCountSize; ++i) {
    if (mCueCounts[i].cue == cue) {
      mCueCounts[i].count += delta;
      return SK_OK;
    }
  }
  auto* grown = static_cast<CueCount*>(SKRealloc(mCueCounts, sizeof(CueCount) * (mCueCountSize + 1)));
  if (!grown) return SK_ERR_MEMORY;
  mCueCounts = grown;
  mCueCounts[mCueCountSize++] = {cue, delta};
  return SK_OK;
}

bool MusicEngine::CueActive(uint32_t cue) const {
  for (int i = 0; i < mCueCountSize; ++i) {
    if (mCueCounts[i].cue == cue) return mCueCounts[i].count > 0;
  }
  return false;
}

SKResult MusicEngine::SetPaused(bool paused) {
  mPaused = paused;
  SKResult first = SK_OK;
  for (PlayerSlot& slot : mSlots) {
    SKResult result = slot.player->SetPaused(paused);
    if (first == SK_OK) first = result;
  }
  return first;
}

bool MusicEngine::Starving() const {
  for (const PlayerSlot& slot : mSlots) {
    if (slot.player->IsStarving()) return true;
  }
  return false;
}

void MusicEngine::BankUnloaded(const SoundBank* bank) {
  for (PlayerSlot& slot : mSlots) {
    if (!slot.player->HoldsBank(bank)) continue;
    slot.player->Reset();
    slot.state.SetTheme(0);
    slot.stinger = 0;
  }
}

void MusicEngine::SetPendingChange(unsigned int milliseconds) {
  int rate = 0;
  mKit->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Stores an absolute DSP clock time: 500 ms at a 48000 Hz software rate lands 24000 samples
  // after now.
  mPendingChange = Now() + static_cast<uint64_t>(std::llround(milliseconds * 0.001 * rate));
}

uint64_t MusicEngine::Quantise(uint64_t position, int syncKind) const {
  uint32_t kinds = syncKind == 0   ? MUSIC_SYNC_END
                   : syncKind == 1 ? MUSIC_SYNC_BAR
                   : syncKind == 2 ? MUSIC_SYNC_BEAT
                                   : 0;
  if (!kinds) return position;
  uint32_t reported;
  return QuantisePosition(mBeatClock, position, kinds, &reported);
}

void MusicEngine::MakePrimary(int slot) {
  mPrimary = slot;
}

void MusicEngine::CountBeats(uint64_t now) {
  const BeatClock& clock = mBeatClock;
  int bar = 0, beat = 0;
  if (clock.sampleRate && clock.beatsPerBar && clock.beatUnit && clock.tempo > 0.0f && now >= clock.start) {
    // perBeat counts beats of the bar's unit per second. At 120 bpm in 4/4 and 48000 Hz, a beat is
    // 24000 samples and a bar 96000; rel 100000 gives bar 2, beat 1, both counted from 1.
    double perBeat = clock.tempo / 60.0 * clock.beatUnit / 4.0;
    uint64_t beatLength = static_cast<uint64_t>(std::llround(clock.sampleRate / perBeat));
    uint64_t barLength = static_cast<uint64_t>(std::llround(clock.sampleRate * clock.beatsPerBar / perBeat));
    if (beatLength && barLength) {
      uint64_t rel = now - clock.start;
      bar = static_cast<int>(rel / barLength + 1);
      beat = static_cast<int>((rel % barLength) / beatLength + 1);
    }
  }
  // The callback fires only on a change; an unusable clock or a time before start stores 0,0
  // without calling it.
  if (bar == mLastBar && beat == mLastBeat) return;
  if (bar && beat && mCallback) {
    mCallback(CALLBACK_BEAT, reinterpret_cast<void*>(intptr_t{bar}), reinterpret_cast<void*>(intptr_t{beat}),
              mUserData);
  }
  mLastBar = bar;
  mLastBeat = beat;
}

SKResult MusicEngine::Update() {
  uint64_t now = Now();
  // With no head segment the top theme is applied at once, a head already in the top theme cancels
  // the change, and otherwise the change waits for its deadline.
  if (mPendingChange) {
    SegmentInstance* head = mSlots[mCurrent].player->Head();
    uint32_t top = mStack.CurrentTheme();
    const MusicTheme* theme = top ? Themes()->Find(top) : nullptr;
    if (!head) {
      mPendingChange = 0;
      SKResult result = ApplyTheme(top);
      if (result != SK_OK) return result;
    } else if (head->segment->themeId == top || (theme && theme->IsMember(head->segment->id))) {
      mPendingChange = 0;
    } else if (now > mPendingChange) {
      SKResult result = ApplyTheme(top);
      if (result != SK_OK) return result;
      mPendingChange = 0;
    }
  }
  // A paused engine's music stands still, so its bars and beats do too.
  if (!mPaused) CountBeats(now);
  // An idle primary passes its role to the first other slot that is busy or holds its own theme.
  if (!mSlots[mPrimary].player->IsBusy()) {
    for (int i = 0; i < kPlayers; ++i) {
      if (i != mPrimary && (mSlots[i].player->IsBusy() || mSlots[i].state.CurrentTheme())) {
        MakePrimary(i);
        break;
      }
    }
  }
  SKResult result = mSlots[mPrimary].player->Update();
  for (int i = 0; i < kPlayers && result == SK_OK; ++i) {
    if (i != mPrimary) result = mSlots[i].player->Update();
  }
  // Idle slots other than the current one answer from their own state again, so a former current
  // slot lets go of the stack.
  for (int i = 0; i < kPlayers; ++i) {
    if (i != mCurrent && !mSlots[i].player->IsBusy()) mSlots[i].inUse = &mSlots[i].state;
  }
  return result;
}

int MusicEngine::SlotPlayingTheme(uint32_t theme) const {
  for (int i = 0; i < kPlayers; ++i) {
    if (mSlots[i].state.Theme() == theme) return i;
    SegmentInstance* head = mSlots[i].player->Head();
    if (head && head->segment->themeId == theme) return i;
  }
  return -1;
}

int MusicEngine::FreeSlot() const {
  for (int i = 0; i < kPlayers; ++i) {
    if (i != mCurrent && !mSlots[i].state.Theme() && mSlots[i].player->IsFree() && !mSlots[i].player->IsBusy())
      return i;
  }
  return -1;
}

SKResult MusicEngine::StartTheme(uint32_t id, MusicThemeHandle* handle, bool immediate) {
  *handle = MusicThemeHandle();
  const MusicTheme* theme = Themes()->Find(id);
  if (!theme) return SK_ERR_INVALID_PARAM;
  int chosen = -1;
  // Own-player themes reuse a slot already holding or playing the theme, else a free one; when
  // stopped or with no slot left, the call succeeds with an empty handle.
  if (theme->startMode == MusicTheme::START_OWN_PLAYER) {
    if (!mActive) return SK_OK;
    chosen = SlotPlayingTheme(id);
    if (chosen < 0) chosen = FreeSlot();
    if (chosen < 0) return SK_OK;
    PlayerSlot& slot = mSlots[chosen];
    slot.state.SetTheme(id);
    *handle = {&slot.state, id};
    slot.player->SetSyncKind(theme->sync);
    slot.player->RequestStart();
    if (!mSlots[mPrimary].player->IsBusy()) MakePrimary(chosen);
  } else if (theme->startMode == MusicTheme::START_STACK) {
    int32_t serial;
    // Pushed even while stopped so the handle stays valid; a full stack gives serial 0, which
    // EndTheme ignores.
    mStack.Push(id, &serial);
    *handle = {&mStack, static_cast<uint32_t>(serial)};
    if (!mActive) return SK_OK;
    chosen = mCurrent;
    SegmentPlayer* current = mSlots[mCurrent].player;
    // A busy current player changes at once or after the theme's delay, and not here with
    // TRANSITION_NONE; an idle one is started as primary on a cleared beat clock.
    if (current->IsBusy()) {
      if (theme->transitionType == MusicTheme::TRANSITION_NONE) {
      } else if (theme->delayMs) {
        SetPendingChange(theme->delayMs);
      } else {
        mPendingChange = 0;
        SKResult result = ApplyTheme(id);
        if (result != SK_OK) return result;
      }
    } else {
      mBeatClock.Clear();
      MakePrimary(mCurrent);
      current->SetSyncKind(theme->sync);
      current->RequestStart();
    }
  } else {
    return SK_OK;
  }
  PlayerSlot& slot = mSlots[chosen];
  // immediate marks the slot as playing a stinger and updates its player now.
  slot.stinger = immediate ? id : 0;
  return immediate ? slot.player->Update() : SK_OK;
}

SKResult MusicEngine::EndTheme(const MusicThemeHandle& handle) {
  uint32_t top = mStack.CurrentTheme();
  if (handle.id) {
    if (handle.owner == &mStack)
      mStack.Remove(static_cast<int32_t>(handle.id));
    else if (handle.owner)
      static_cast<ThemeState*>(handle.owner)->Remove(handle.id);
  }
  // Own-player handles never touch the stack, so they return here after clearing their slot's
  // theme.
  if (mStack.CurrentTheme() == top) return SK_OK;
  // An empty stack or a stinger on the current slot cancels any pending change; otherwise the new
  // top follows after its own delay.
  if (!mStack.Count() || mSlots[mCurrent].stinger) {
    mPendingChange = 0;
    return SK_OK;
  }
  const MusicTheme* theme = Themes()->Find(mStack.CurrentTheme());
  if (!theme) return SK_ERR_INTERNAL;
  SetPendingChange(theme->delayMs);
  return SK_OK;
}

SKResult MusicEngine::ChooseEntry(uint32_t id, MusicContext& context, uint32_t* segment) {
  *segment = 0;
  const MusicTheme* theme = Themes()->Find(id);
  if (!theme) return SK_ERR_INTERNAL;
  // The first entry whose condition passes wins, and an empty holder always passes; if none pass,
  // segment stays 0 with SK_OK.
  if (theme->entryCount > kMaxChoices) return SK_ERR_INTERNAL;
  for (uint16_t i = 0; i < theme->entryCount; ++i) {
    bool passes = false;
    SKResult result = theme->entryConditions[i].Evaluate(context, &passes);
    if (result != SK_OK) return result;
    if (passes) {
      *segment = theme->entries[i];
      return SK_OK;
    }
  }
  return SK_OK;
}

SKResult MusicEngine::ApplyTheme(uint32_t id) {
  uint32_t entry = 0;
  SKResult result = ChooseEntry(id, mStack, &entry);
  if (result != SK_OK) return result;
  // ChooseEntry has already failed for an unknown id, so theme is non-null here.
  const MusicTheme* theme = Themes()->Find(id);
  if (theme->transitionType == MusicTheme::TRANSITION_QUEUE) {
    SegmentPlayer* current = mSlots[mCurrent].player;
    current->ClearQueue();
    return entry ? current->Enqueue(entry) : SK_OK;
  }
  if (theme->transitionType == MusicTheme::TRANSITION_CROSSFADE) return Crossfade(*theme, entry);
  return SK_OK;
}

SKResult MusicEngine::Crossfade(const MusicTheme& theme, uint32_t entry) {
  // With an entry, a non-current slot already playing the theme is reused, else a free one is
  // taken; no slot means no crossfade.
  int chosen = entry ? SlotPlayingTheme(theme.id) : -1;
  if (chosen == mCurrent) chosen = -1;
  bool fresh = false;
  if (chosen < 0) {
    chosen = FreeSlot();
    fresh = true;
  }
  if (chosen < 0) return SK_OK;
  int rate = 0;
  mKit->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  mBeatClock.crossfadeStart = 0;
  // 250 ms at 48000 Hz gives a crossfade of 12000 samples.
  mBeatClock.crossfadeLength = static_cast<uint64_t>(std::llround(theme.crossfadeMs * 0.001 * rate));
  MakePrimary(chosen);
  mSlots[mCurrent].player->StartFadeOut();
  SegmentPlayer* player = mSlots[chosen].player;
  if (entry) {
    player->SetSyncKind(theme.sync);
    player->StartFadeIn();
    player->RequestStart();
    if (fresh) player->Group()->setVolume(0.0f);
  } else {
    // Without an entry nothing starts; the crossfade start is set to the next point of the theme's
    // sync kind.
    mBeatClock.crossfadeStart = Quantise(Now(), theme.sync);
  }
  // The stack follows the chosen slot, now current, and the old slot answers from its own state.
  mSlots[mCurrent].inUse = &mSlots[mCurrent].state;
  mSlots[chosen].inUse = &mStack;
  mCurrent = chosen;
  return SK_OK;
}

SKResult MusicEngine::ChooseNext(int index, uint32_t segment, const MusicSyncPoint& point, uint32_t* next) {
  *next = 0;
  PlayerSlot& slot = mSlots[index];
  StingerView stingerView(*slot.inUse);
  // Conditions see no theme during a stinger, while entry choice still uses the slot's real
  // context.
  MusicContext& context = slot.stinger ? static_cast<MusicContext&>(stingerView) : *slot.inUse;
  bool atEnd = point.kinds & MUSIC_SYNC_END;
  auto entryOfTheme = [&]() -> SKResult {
    uint32_t theme = slot.stinger ? slot.stinger : slot.inUse->CurrentTheme();
    return theme ? ChooseEntry(theme, *slot.inUse, next) : SK_OK;
  };
  auto endStinger = [&]() -> SKResult {
    if (!slot.stinger || !atEnd) return SK_OK;
    slot.stinger = 0;
    return entryOfTheme();
  };
  if (!segment) return entryOfTheme();
  // With no theme, a segment of its own theme goes to endStinger: at an end point a stinger ends
  // and the slot's theme entry is chosen, otherwise next stays 0.
  if (!context.CurrentTheme()) {
    const MusicSegment* current = Segments()->Find(segment);
    const MusicTheme* theme = current ? Themes()->Find(current->themeId) : nullptr;
    if (!current || !theme) return SK_ERR_INTERNAL;
    if (theme->IsMember(segment)) return endStinger();
  }
  LinkRepository* links = CompositionRegistry::Instance()->Links();
  uint32_t ids[kMaxChoices];
  int count = kMaxChoices;
  SKResult result = links->LinksOfSegment(segment, ids, &count);
  if (result != SK_OK) return result;
  for (int i = 0; i < count; ++i) {
    const MusicLink* link = links->Find(ids[i]);
    if (!link) return SK_ERR_INTERNAL;
    // A link counts only at a point sharing one of its sync kinds; the first passing link wins,
    // and with none a stinger may end.
    if (!(link->sync & point.kinds)) continue;
    bool passes = false;
    if ((result = link->condition.Evaluate(context, &passes)) != SK_OK) return result;
    if (passes) {
      *next = link->target;
      return SK_OK;
    }
  }
  return endStinger();
}
