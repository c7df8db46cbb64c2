/*
 * Keeps the features of a permutation shader in a map keyed by name hash. A flag stores 0 or 1 and
 * a switch stores the index of its selected option. The state key is an XOR of hashes taken over
 * the map in order, and optional hooks can override what a flag or switch reports to it.
 * EnumerateStates walks every combination of values recursively and files each one under its key.
 * Read and Write move features and their defaults over a stream as little-endian fields: a count,
 * then for each feature its name, its option count, the total length of its packed option names
 * followed by those names when it is a switch, and its default.
 */
#include "RIRAPermutations.h"

#include "USStream.h"

#include <cstring>
#include <iterator>

namespace {

// The name buffer in Read holds this many characters plus the terminating zero.
constexpr uint32_t kMaxNameLength = 127;

bool ReadU16(USStream& stream, uint32_t& value) {
  uint8_t bytes[2];
  if (stream.ReadBytes(bytes, 2) != 2) return false;
  // The low byte comes first (little-endian).
  value = bytes[0] | (bytes[1] << 8);
  return true;
}

bool ReadU32(USStream& stream, uint32_t& value) {
  uint8_t bytes[4];
  if (stream.ReadBytes(bytes, 4) != 4) return false;
  // The top byte is cast to uint32_t before shifting, so the shift into bit 31 is done in unsigned
  // arithmetic.
  value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

void WriteU16(USStream& stream, uint32_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  stream.WriteBytes(bytes, 2);
}

void WriteU32(USStream& stream, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  stream.WriteBytes(bytes, 4);
}

// What a length read from the stream may at most ask for.
uint32_t Remaining(USStream& stream) {
  uint32_t length = stream.GetLength();
  // A stream of unknown length caps a length field at 16777216 bytes.
  if (length == USStream::UNKNOWN_SIZE) return 1u << 24;
  uint32_t cursor = stream.GetCursor();
  // A cursor at or past the end gives 0, so any positive length is then refused.
  return cursor < length ? length - cursor : 0;
}

std::string ValueText(const RIRAPermutationStateItem& item) {
  const char* option = item.mOption.GetText();
  // An enumerated flag that is off carries an empty option and prints as "false". One that is on
  // carries its own name and prints that name.
  return option[0] ? option : "false";
}

}  // namespace

bool RIRAPermutations::DeclareFlag(const char* name, bool on) {
  USHashedString interned(name);
  // A name whose hash is already present is refused, and the existing feature is left untouched.
  if (mFeatures.count(interned.GetHash())) return false;
  RIRAPermutationFeature& feature = mFeatures[interned.GetHash()];
  feature.mName = interned;
  feature.mValue = feature.mDefault = on ? 1 : 0;
  return true;
}

bool RIRAPermutations::DeclareSwitch(const char* name, const std::vector<std::string>& options,
                                     uint32_t defaultOption) {
  USHashedString interned(name);
  // All checks run before operator[], because operator[] would insert an empty entry.
  if (options.empty() || defaultOption >= options.size() || mFeatures.count(interned.GetHash())) return false;
  RIRAPermutationFeature& feature = mFeatures[interned.GetHash()];
  feature.mName = interned;
  for (const std::string& option : options) feature.mOptions.emplace_back(option.c_str());
  feature.mValue = feature.mDefault = defaultOption;
  return true;
}

// Names that run past the buffer's end are cut there.
bool RIRAPermutations::DeclareSwitch(const char* name, uint32_t count, const char* packedOptions, uint32_t length,
                                     uint32_t defaultOption) {
  std::vector<std::string> options;
  uint32_t at = 0;
  // Each name runs up to a zero byte or the end of the buffer, and ++at skips the terminator. With
  // "a\0bc\0", length 5 and count 2, this yields "a" and "bc". A count of 3 stops after two names,
  // and the declaration is refused.
  for (uint32_t i = 0; i < count && at < length; ++i) {
    std::string option;
    while (at < length && packedOptions[at]) option += packedOptions[at++];
    ++at;
    options.push_back(option);
  }
  if (options.size() != count) return false;
  return DeclareSwitch(name, options, defaultOption);
}

RIRAPermutationFeature* RIRAPermutations::FindFeature(uint32_t nameHash) {
  auto it = mFeatures.find(nameHash);
  return it == mFeatures.end() ? nullptr : &it->second;
}

RIRAPermutationFeature* RIRAPermutations::FeatureAt(uint32_t position) {
  if (position >= mFeatures.size()) return nullptr;
  // Position is the rank in ascending hash order. std::next walks the map one step at a time.
  return &std::next(mFeatures.begin(), position)->second;
}

const RIRAPermutationFeature* RIRAPermutations::GetFeature(uint32_t position) const {
  // The const getters reuse the non-const lookups and only read through them.
  return const_cast<RIRAPermutations*>(this)->FeatureAt(position);
}

const RIRAPermutationFeature* RIRAPermutations::GetFeatureByName(uint32_t nameHash) const {
  return const_cast<RIRAPermutations*>(this)->FindFeature(nameHash);
}

USHashedString RIRAPermutations::GetFeatureName(uint32_t position) const {
  const RIRAPermutationFeature* feature = GetFeature(position);
  return feature ? feature->mName : USHashedString();
}

bool RIRAPermutations::IsFlag(uint32_t nameHash) const {
  const RIRAPermutationFeature* feature = GetFeatureByName(nameHash);
  return feature && !feature->IsSwitch();
}

bool RIRAPermutations::IsSwitch(uint32_t nameHash) const {
  const RIRAPermutationFeature* feature = GetFeatureByName(nameHash);
  return feature && feature->IsSwitch();
}

bool RIRAPermutations::SetFlag(uint32_t nameHash, bool on) {
  RIRAPermutationFeature* feature = FindFeature(nameHash);
  // Unknown names, switches and unchanged values return false, so true means the flag really
  // changed.
  if (!feature || feature->IsSwitch() || (feature->mValue != 0) == on) return false;
  feature->mValue = on ? 1 : 0;
  return true;
}

bool RIRAPermutations::SetSwitch(uint32_t nameHash, uint32_t option) {
  RIRAPermutationFeature* feature = FindFeature(nameHash);
  // An index past the options is refused, which keeps mValue a valid index for SelectedOption and
  // GetState.
  if (!feature || !feature->IsSwitch() || option >= feature->mOptions.size() || feature->mValue == option) {
    return false;
  }
  feature->mValue = option;
  return true;
}

bool RIRAPermutations::SetSwitch(uint32_t nameHash, const char* option) {
  const RIRAPermutationFeature* feature = FindFeature(nameHash);
  if (!feature) return false;
  // The option text is hashed and matched against the switch's option hashes. An unknown option
  // gives -1 and returns false.
  int32_t index = GetSwitchIndex(nameHash, USHashedString(option).GetHash());
  return index >= 0 && SetSwitch(nameHash, static_cast<uint32_t>(index));
}

bool RIRAPermutations::StoreValue(RIRAPermutationFeature& feature, uint32_t value) {
  // Only switches are bounds-checked, so a flag can hold any value, such as 5. Without a hook IsOn
  // reads that as on, but a flag hook hears off.
  if (feature.IsSwitch() && value >= feature.mOptions.size()) return false;
  bool changed = feature.mValue != value;
  // The value is stored even when unchanged; the return value only says whether it differed.
  feature.mValue = value;
  return changed;
}

bool RIRAPermutations::SetState(uint32_t position, uint32_t value) {
  RIRAPermutationFeature* feature = FeatureAt(position);
  return feature && StoreValue(*feature, value);
}

bool RIRAPermutations::SetValue(uint32_t nameHash, uint32_t value) {
  RIRAPermutationFeature* feature = FindFeature(nameHash);
  return feature && StoreValue(*feature, value);
}

void RIRAPermutations::ResetState() {
  for (auto& entry : mFeatures) entry.second.mValue = entry.second.mDefault;
}

int32_t RIRAPermutations::GetSwitchIndex(uint32_t nameHash, uint32_t optionHash) const {
  const RIRAPermutationFeature* feature = GetFeatureByName(nameHash);
  if (!feature) return -1;
  for (size_t i = 0; i < feature->mOptions.size(); ++i) {
    if (feature->mOptions[i].GetHash() == optionHash) return static_cast<int32_t>(i);
  }
  return -1;
}

USHashedString RIRAPermutations::SelectedOption(const RIRAPermutationFeature& feature) const {
  // Relies on mValue being below the option count, which the declare and set checks keep true.
  USHashedString option = feature.mOptions[feature.mValue];
  return mSwitchHook ? mSwitchHook(feature.mName, option) : option;
}

// The hook hears "on" only for a stored 1, while without a hook any value but 0 is on.
bool RIRAPermutations::IsOn(const RIRAPermutationFeature& feature) const {
  return mFlagHook ? mFlagHook(feature.mName, feature.mValue == 1) : feature.mValue != 0;
}

uint32_t RIRAPermutations::GetStateKey() const {
  uint32_t key = 0;
  for (const auto& entry : mFeatures) {
    const RIRAPermutationFeature& feature = entry.second;
    if (feature.IsSwitch()) {
      // A switch adds the hash of its selected option after the hook, and an on flag adds its name
      // hash. For example, flag A on plus switch S on "x" gives hash(A) ^ hash("x"). An off flag
      // adds nothing.
      key ^= SelectedOption(feature).GetHash();
    } else if (IsOn(feature)) {
      key ^= feature.mName.GetHash();
    }
  }
  return key;
}

void RIRAPermutations::GetState(StateArray& state) const {
  state.clear();
  for (const auto& entry : mFeatures) {
    const RIRAPermutationFeature& feature = entry.second;
    USHashedString option = feature.IsSwitch() ? feature.mOptions[feature.mValue]
                                               : USHashedString(feature.mValue ? "true" : "false");
    state.push_back({feature.mName, feature.mValue, option});
  }
}

void RIRAPermutations::EnumerateStates(std::map<uint32_t, StateArray>& states) const {
  states.clear();
  // The array is sized to the feature count first, so Enumerate can assign each position in place.
  StateArray state(mFeatures.size());
  Enumerate(states, state, 0, 0);
}

// Depth first over every option of every switch and both values of every flag.
void RIRAPermutations::Enumerate(std::map<uint32_t, StateArray>& states, StateArray& state, uint32_t position,
                                 uint32_t key) const {
  const RIRAPermutationFeature* feature = GetFeature(position);
  if (!feature) {
    // The key built along the path indexes the finished combination. A later combination with an
    // equal key replaces the earlier one.
    states[key] = state;
    return;
  }
  // The number of leaves is the product of the value counts, so one flag and a three-option switch
  // give 2 * 3 = 6.
  uint32_t values = feature->IsSwitch() ? static_cast<uint32_t>(feature->mOptions.size()) : 2;
  for (uint32_t value = 0; value < values; ++value) {
    // Hooks are not consulted while enumerating.
    USHashedString option = feature->IsSwitch() ? feature->mOptions[value]
                            : value                ? feature->mName
                                                   : USHashedString("");
    state[position] = {feature->mName, value, option};
    Enumerate(states, state, position + 1, key ^ option.GetHash());
  }
}

std::string RIRAPermutations::DebugString() const {
  std::string text;
  for (const auto& entry : mFeatures) {
    const RIRAPermutationFeature& feature = entry.second;
    // A flag shows "true" only for a stored 1, or when the hook returns true.
    std::string value = feature.IsSwitch() ? SelectedOption(feature).GetText()
                        : (mFlagHook ? mFlagHook(feature.mName, feature.mValue == 1) : feature.mValue == 1)
                          ? "true"
                          : "false";
    text += std::string(feature.mName.GetText()) + " : " + value + "; ";
  }
  return text;
}

std::string RIRAPermutations::DebugString(const StateArray& state) {
  std::string text;
  for (const RIRAPermutationStateItem& item : state) {
    text += std::string(item.mName.GetText()) + " : " + ValueText(item) + "; ";
  }
  return text;
}

// A block that ends early keeps the features read so far; a switch that
// cannot be declared is skipped.
bool RIRAPermutations::Read(USStream& stream) {
  uint32_t count = 0;
  // A stream without even a count reads as no features. Read returns true on every path.
  if (!ReadU32(stream, count)) return true;
  for (uint32_t i = 0; i < count; ++i) {
    char name[kMaxNameLength + 1];
    stream.ReadString(name, sizeof(name));
    uint32_t options = 0;
    // A failed read here leaves options at 0, so the feature is read as a flag.
    ReadU16(stream, options);
    uint32_t value = 0;
    if (options > 0) {
      uint32_t length = 0;
      // Bounding the length by the remaining bytes stops a corrupt field from allocating more than
      // the stream can supply.
      if (!ReadU32(stream, length) || length > Remaining(stream)) return true;
      std::string packed(length, '\0');
      if (stream.ReadBytes(packed.data(), length) != length || !ReadU32(stream, value)) return true;
      // The stored number becomes both default and current value. A refused declaration, whether a
      // duplicate, a bad default or a short buffer, is skipped without stopping the read.
      DeclareSwitch(name, options, packed.data(), length, value);
    } else {
      if (!ReadU32(stream, value)) return true;
      // Any nonzero stored value declares the flag on.
      DeclareFlag(name, value != 0);
    }
  }
  return true;
}

void RIRAPermutations::Write(USStream& stream) const {
  WriteU32(stream, static_cast<uint32_t>(mFeatures.size()));
  for (const auto& entry : mFeatures) {
    const RIRAPermutationFeature& feature = entry.second;
    stream.WriteString(feature.mName.GetText());
    // Written as 16 bits, and Read treats 0 as a flag.
    WriteU16(stream, static_cast<uint32_t>(feature.mOptions.size()));
    if (feature.IsSwitch()) {
      uint32_t length = 0;
      for (const USHashedString& option : feature.mOptions) {
        // Each name counts with its zero byte, so "lo" and "hi" give 3 + 3 = 6.
        length += static_cast<uint32_t>(std::strlen(option.GetText())) + 1;
      }
      WriteU32(stream, length);
      for (const USHashedString& option : feature.mOptions) {
        stream.WriteBytes(option.GetText(), static_cast<uint32_t>(std::strlen(option.GetText())) + 1);
      }
    }
    // The default is written rather than the current value, so a reread starts every feature at
    // its default.
    WriteU32(stream, feature.mDefault);
  }
}
