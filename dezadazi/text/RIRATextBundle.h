#ifndef RIRATEXTBUNDLE_H
#define RIRATEXTBUNDLE_H

#include "RIRALuaClass.h"

#include <cstdint>
#include <vector>

class USByteStore;

// Translated messages from one compiled message catalogue held in memory,
// found through the catalogue's own hash table. A key the catalogue lacks is
// its own translation.
class RIRATextBundle : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRATextBundle)

 public:
  static constexpr uint32_t MAGIC = 0x950412de;
  static constexpr uint32_t MAGIC_REVERSED = 0xde120495;

  RIRATextBundle();

  // Every table, string and hash slot is checked against the data here, so
  // that lookups can trust them; a catalogue that fails leaves the bundle empty.
  bool Load(USByteStore& buffer);
  bool Load(const char* fileName);
  int32_t FindEntry(const char* key, uint32_t length) const;
  // The translation, or null when the key is not in the catalogue.
  const char* Lookup(const char* key, uint32_t length) const;
  void Clear();
  bool IsLoaded() const { return !mData.empty(); }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  bool LoadBytes(const uint8_t* bytes, uint32_t size);
  bool CheckCatalogue() const;
  bool CheckStringTable(uint32_t offset) const;
  uint32_t Read32(uint32_t offset) const;
  // The string's start, its length in *length.
  const char* StringAt(uint32_t table, uint32_t index, uint32_t* length) const;

  static int _load(lua_State* L);
  static int _lookup(lua_State* L);

  std::vector<uint8_t> mData;
  bool mReversed = false;
  uint32_t mNumStrings = 0;
  uint32_t mKeysOffset = 0;
  uint32_t mTranslationsOffset = 0;
  uint32_t mHashSize = 0;
  uint32_t mHashOffset = 0;
};

#endif
