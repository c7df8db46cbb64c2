#ifndef RIRAPERMUTATIONS_H
#define RIRAPERMUTATIONS_H

#include "USHashedString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class USStream;

// A named feature of a permutation shader: a flag (no options) or a switch
// that selects one of its options.
struct RIRAPermutationFeature {
  USHashedString mName;
  std::vector<USHashedString> mOptions;
  uint32_t mValue = 0;
  uint32_t mDefault = 0;

  bool IsSwitch() const { return !mOptions.empty(); }
};

struct RIRAPermutationStateItem {
  USHashedString mName;
  uint32_t mValue = 0;
  USHashedString mOption;
};

// The feature set of a permutation shader and its current state. Features are
// kept in ascending order of their name hash, which is their position; the
// state key, an XOR of the hashes of what is on or selected, does not depend
// on the order features were added in.
class RIRAPermutations {
 public:
  using FlagHook = bool (*)(USHashedString name, bool on);
  using SwitchHook = USHashedString (*)(USHashedString name, USHashedString option);
  using StateArray = std::vector<RIRAPermutationStateItem>;

  bool DeclareFlag(const char* name, bool on);
  // Refused for a switch without options or with a default past them.
  bool DeclareSwitch(const char* name, const std::vector<std::string>& options, uint32_t defaultOption);
  // The option names laid end to end, each ended by a zero byte.
  bool DeclareSwitch(const char* name, uint32_t count, const char* packedOptions, uint32_t length,
                     uint32_t defaultOption);

  bool SetFlag(uint32_t nameHash, bool on);
  bool SetSwitch(uint32_t nameHash, uint32_t option);
  bool SetSwitch(uint32_t nameHash, const char* option);
  bool SetState(uint32_t position, uint32_t value);
  bool SetValue(uint32_t nameHash, uint32_t value);
  void ResetState();

  uint32_t GetStateKey() const;
  int32_t GetSwitchIndex(uint32_t nameHash, uint32_t optionHash) const;
  const RIRAPermutationFeature* GetFeature(uint32_t position) const;
  const RIRAPermutationFeature* GetFeatureByName(uint32_t nameHash) const;
  USHashedString GetFeatureName(uint32_t position) const;
  bool IsFlag(uint32_t nameHash) const;
  bool IsSwitch(uint32_t nameHash) const;
  uint32_t GetFeatureCount() const { return static_cast<uint32_t>(mFeatures.size()); }
  void GetState(StateArray& state) const;
  void EnumerateStates(std::map<uint32_t, StateArray>& states) const;
  std::string DebugString() const;
  static std::string DebugString(const StateArray& state);

  void SetFlagOverrideHook(FlagHook hook) { mFlagHook = hook; }
  void SetSwitchOverrideHook(SwitchHook hook) { mSwitchHook = hook; }

  bool Read(USStream& stream);
  void Write(USStream& stream) const;

 private:
  RIRAPermutationFeature* FindFeature(uint32_t nameHash);
  RIRAPermutationFeature* FeatureAt(uint32_t position);
  static bool StoreValue(RIRAPermutationFeature& feature, uint32_t value);
  USHashedString SelectedOption(const RIRAPermutationFeature& feature) const;
  bool IsOn(const RIRAPermutationFeature& feature) const;
  void Enumerate(std::map<uint32_t, StateArray>& states, StateArray& state, uint32_t position,
                 uint32_t key) const;

  std::map<uint32_t, RIRAPermutationFeature> mFeatures;
  FlagHook mFlagHook = nullptr;
  SwitchHook mSwitchHook = nullptr;
};

#endif
