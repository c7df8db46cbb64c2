/*
 * Keeps one 32-bit word per grid cell and exposes it to Lua with 1-based coordinates. Reads and
 * writes go through FindTile and GetTile. These wrap coordinates through the grid space's cell
 * address and give null or 0 when the coordinate is rejected or the address falls past the array.
 * Writers either replace the whole word or keep its flag bits. Streams and the serializer move the
 * words as little-endian bytes, swapping in place around each transfer. The serializer stores them
 * as deflated, base64 text under "mData". Any geometry change resets every word to 0 through
 * OnResize.
 */
#include "RIRAGrid.h"

#include "RIRADeserializer.h"
#include "RIRASerializer.h"
#include "RIRAStream.h"
#include "USByteStream.h"
#include "USStream.h"
#include "USString.h"
#include "USZip.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Deflate makes at most 1032 bytes of one.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Saved tiles are little-endian whatever the machine.
uint32_t SwapToLittle(uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // On a big-endian host, reversing the bytes gives the little-endian layout. The same swap turns
  // it back, so one function serves both reading and writing.
  return __builtin_bswap32(word);
#else
  return word;
#endif
}

// Converts in place, so a second call restores the original words. StreamTilesOut and SerializeOut
// rely on this to leave the live array in native order.
void SwapWords(uint32_t* words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) words[i] = SwapToLittle(words[i]);
}

}  // namespace

RIRAGrid::RIRAGrid() {
  RTTI_BEGIN(RIRAGrid)
    RTTI_EXTEND(RIRAGridSpace)
  RTTI_END
}

// InitGeometry calls this after every geometry change. Old words would sit at addresses that no
// longer match their cells, so they are dropped rather than kept.
void RIRAGrid::OnResize() {
  ClearTiles();
}

void RIRAGrid::ClearTiles() {
  // An empty grid gets no words, any other grid gets one per cell. Each word is then set to 0,
  // which reads as value 0 with no flags.
  mTiles.Init(IsEmpty() ? 0 : GetTotalCells());
  for (uint32_t i = 0; i < mTiles.Size(); ++i) mTiles[i] = 0;
}

uint32_t* RIRAGrid::FindTile(int32_t x, int32_t y) {
  if (!IsValidCoord(x, y)) return nullptr;
  // The size check guards against a tile array that does not match the current geometry, for
  // example after width and height were read in but before the tiles were rebuilt.
  uint32_t address = GetCellAddr(x, y);
  return address < mTiles.Size() ? &mTiles[address] : nullptr;
}

uint32_t* RIRAGrid::FindLuaTile(RIRALuaState& state) {
  // Lua coordinates are 1-based, so subtracting 1 makes the default of 1 the first row or column.
  return FindTile(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1);
}

uint32_t RIRAGrid::GetTile(int32_t x, int32_t y) const {
  // Same checks as FindTile but read-only; anything outside gives 0, an empty cell.
  if (!IsValidCoord(x, y)) return 0;
  uint32_t address = GetCellAddr(x, y);
  return address < mTiles.Size() ? mTiles[address] : 0;
}

void RIRAGrid::SetTile(uint32_t address, uint32_t word) {
  // The address form wraps by the array size, so any address lands on some cell: with 12 tiles,
  // address 13 writes cell 1. With no tiles it does nothing.
  if (mTiles.Size()) mTiles[address % mTiles.Size()] = word;
}

// With keepFlags only the value bits change: tile 0x20000005 written with 7 becomes 0x20000007.
// Without it the whole word, flags included, is replaced.
void RIRAGrid::SetTile(int32_t x, int32_t y, uint32_t word, bool keepFlags) {
  uint32_t* tile = FindTile(x, y);
  if (!tile) return;
  *tile = keepFlags ? (word & VALUE_MASK) | (*tile & FLAGS_MASK) : word;
}

uint32_t RIRAGrid::StreamTilesIn(USStream* stream) {
  if (!stream) return 0;
  // Reads straight into the tile array and then converts from little-endian to native. The
  // returned byte count can fall short of the array's size.
  uint32_t bytes = stream->ReadBytes(mTiles.Data(), mTiles.Size() * sizeof(uint32_t));
  SwapWords(mTiles.Data(), mTiles.Size());
  return bytes;
}

uint32_t RIRAGrid::StreamTilesOut(USStream* stream) {
  if (!stream) return 0;
  // Swapped to little-endian just for the write, then swapped back so the live array stays native.
  SwapWords(mTiles.Data(), mTiles.Size());
  uint32_t bytes = stream->WriteBytes(mTiles.Data(), mTiles.Size() * sizeof(uint32_t));
  SwapWords(mTiles.Data(), mTiles.Size());
  return bytes;
}

void RIRAGrid::RegisterLuaClass(RIRALuaState& state) {
  RIRAGridSpace::RegisterLuaClass(state);
}

void RIRAGrid::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAGridSpace::RegisterLuaFuncs(state);
  // getTile and getTileValue share one binding, and both return only the value bits.
  static const luaL_Reg kFunctions[] = {
    {"clearTileFlags", _clearTileFlags},
    {"getTile", _getTile},
    {"getTileValue", _getTile},
    {"getTileFlags", _getTileFlags},
    {"setRow", _setRow},
    {"setTile", _setTile},
    {"setTileValue", _setTileValue},
    {"setTileFlags", _setTileFlags},
    {"streamTilesIn", _streamTilesIn},
    {"streamTilesOut", _streamTilesOut},
    {"toggleTileFlags", _toggleTileFlags},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// A missing "mData" leaves the tiles empty. Data that cannot fill every cell
// refuses the grid, which reads as empty; a stated size that no data of its
// length could fill is refused before the tiles are allocated.
void RIRAGrid::SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) {
  // The base runs first so that width and height are current before the tiles are sized from them.
  RIRAGridSpace::SerializeIn(state, serializer);
  const char* text = state.GetFieldValue<const char*>(-1, "mData", nullptr);
  if (!text) {
    ClearTiles();
    return;
  }
  USString base64(text);
  // Base64 yields 3 bytes per 4 characters, and the extra 3 bytes cover a partial final group.
  // size is the count actually decoded.
  std::vector<uint8_t> deflated(base64.size() / 4 * 3 + 3);
  uint32_t size = base64.Base64Decode(deflated.data(), static_cast<uint32_t>(deflated.size()));
  uint64_t bytes = static_cast<uint64_t>(IsEmpty() ? 0 : GetTotalCells()) * sizeof(uint32_t);
  // Refuses a stated size that no input could inflate to. For a 100 by 100 grid needing 40000
  // bytes, a 38-byte payload reaches at most 39216 bytes and is refused; 39 bytes reach 40248 and
  // pass.
  if (bytes > static_cast<uint64_t>(size) * kMaxDeflateRatio) return RefuseTiles();
  ClearTiles();
  USByteStream source;
  source.SetBuffer(deflated.data(), size, size);
  USByteStream tiles;
  // The output stream writes into the tile array itself, starting empty. Its length afterwards is
  // what inflate produced.
  tiles.SetBuffer(mTiles.Data(), static_cast<uint32_t>(bytes), 0);
  USZip::Inflate(source, tiles);
  // Too little output means the data cannot fill every cell, so the whole grid is dropped.
  if (tiles.GetLength() < bytes) return RefuseTiles();
  SwapWords(mTiles.Data(), mTiles.Size());
}

// Clears the size before rebuilding the tiles, so the refused grid reads as empty instead of
// holding partial data.
void RIRAGrid::RefuseTiles() {
  mWidth = 0;
  mHeight = 0;
  ClearTiles();
}

void RIRAGrid::SerializeOut(RIRALuaState& state, RIRASerializer& serializer) {
  RIRAGridSpace::SerializeOut(state, serializer);
  // Deflated at level 9 from little-endian words, then swapped back so the live tiles stay native.
  SwapWords(mTiles.Data(), mTiles.Size());
  USLeanArray<uint8_t> deflated;
  USZip::DeflateBuffer(mTiles.Data(), mTiles.Size() * sizeof(uint32_t), deflated, 9);
  SwapWords(mTiles.Data(), mTiles.Size());
  USString base64;
  base64.Base64Encode(deflated.Data(), deflated.Size());
  state.Push(base64.c_str());
  // The base class filled the table below the pushed string; the text goes into it as "mData".
  lua_setfield(state, -2, "mData");
}

namespace {

// Null when the parameter check fails or argument 1 is not a grid. Each binding then returns
// without pushing anything.
RIRAGrid* Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAGrid>(1, true);
}

}  // namespace

int RIRAGrid::_clearTileFlags(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UNNN");
  uint32_t* tile = self ? self->FindLuaTile(state) : nullptr;
  // Clears the bits set in argument 4: tile 0x60000003 with mask 0x20000000 becomes 0x40000003.
  // Coordinates outside the grid do nothing.
  if (tile) *tile &= ~state.GetValue<uint32_t>(4, 0);
  return 0;
}

int RIRAGrid::_getTile(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UNN");
  if (!self) return 0;
  state.Push(self->GetTile(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1) & VALUE_MASK);
  return 1;
}

int RIRAGrid::_getTileFlags(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UNNN");
  if (!self) return 0;
  uint32_t word = self->GetTile(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1);
  // Argument 4 picks which bits to report. Its default of 0 always yields 0.
  state.Push(word & state.GetValue<uint32_t>(4, 0));
  return 1;
}

// Values past the grid's width are dropped.
int RIRAGrid::_setRow(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UN");
  if (!self) return 0;
  // Argument 2 is the 1-based row, and values from argument 3 on fill columns 0, 1, 2 and so on.
  // For example setRow(3, a, b, c) writes row index 2, columns 0 to 2.
  int32_t y = static_cast<int32_t>(state.GetValue<uint32_t>(2, 1) - 1);
  int top = state.GetTop();
  for (int x = 0; x + 3 <= top; ++x) self->SetTile(x, y, state.GetValue<uint32_t>(x + 3, 0), false);
  return 0;
}

int RIRAGrid::_setTile(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UNNN");
  if (!self) return 0;
  // Replaces the whole word, flags included; compare setTileValue.
  self->SetTile(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1, state.GetValue<uint32_t>(4, 0), false);
  return 0;
}

int RIRAGrid::_setTileFlags(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UNNN");
  uint32_t* tile = self ? self->FindLuaTile(state) : nullptr;
  // ORs the given bits into the cell's word, leaving every other bit as it was.
  if (tile) *tile |= state.GetValue<uint32_t>(4, 0);
  return 0;
}

int RIRAGrid::_setTileValue(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UNNN");
  if (!self) return 0;
  // Keeps the cell's existing flag bits and replaces only the value bits.
  self->SetTile(state.GetValue<int>(2, 1) - 1, state.GetValue<int>(3, 1) - 1, state.GetValue<uint32_t>(4, 0), true);
  return 0;
}

int RIRAGrid::_streamTilesIn(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UU");
  if (!self) return 0;
  // When argument 2 is no stream, the call pushes 0 bytes moved.
  RIRAStream* stream = state.GetLuaObject<RIRAStream>(2, true);
  state.Push(self->StreamTilesIn(stream ? stream->GetUSStream() : nullptr));
  return 1;
}

int RIRAGrid::_streamTilesOut(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UU");
  if (!self) return 0;
  RIRAStream* stream = state.GetLuaObject<RIRAStream>(2, true);
  state.Push(self->StreamTilesOut(stream ? stream->GetUSStream() : nullptr));
  return 1;
}

int RIRAGrid::_toggleTileFlags(lua_State* L) {
  RIRALuaState state(L);
  RIRAGrid* self = Self(state, "UNNN");
  uint32_t* tile = self ? self->FindLuaTile(state) : nullptr;
  // XOR flips each bit that is set in argument 4: toggling 0x20000000 twice restores the word.
  if (tile) *tile ^= state.GetValue<uint32_t>(4, 0);
  return 0;
}
