#ifndef RIRATEXTURE_H
#define RIRATEXTURE_H

#include "RIRAImage.h"
#include "RIRALuaClass.h"
#include "RIRATextureBase.h"
#include "RIRATextureContainer.h"

#include <cstdint>
#include <string>
#include <vector>

class RIRADataBuffer;
class USStream;

// The texture scripts load: from a file, an image, a data buffer or a
// stream, or from a file on the worker threads. PNG and JPEG decode into an
// image; containers stay as bytes until the GL texture is made. Both go once
// it is; the file name lets the texture load itself again.
class RIRATexture : public virtual RIRATextureBase {
  RIRA_LUA_FACTORY(RIRATexture)

 public:
  enum : uint32_t {
    ASYNC_NONE,
    ASYNC_REQUESTED,
    ASYNC_READING,
    ASYNC_DECOMPRESSING,
    ASYNC_CREATING,
    ASYNC_LOADED,
    ASYNC_FAILED,
  };

  // How a worker handles a file, by its name.
  enum : uint8_t { FILE_OTHER, FILE_GZIP, FILE_TEX };

  // What the workers make of a file: a decoded image, or a container's bytes.
  struct Decoded {
    RIRAImage mImage;
    std::vector<uint8_t> mData;
    uint32_t mKind = RIRATextureContainer::KIND_NONE;
    bool mOK = false;
  };

  RIRATexture();
  ~RIRATexture() override;

  void Init(const char* fileName, uint32_t transform, const char* debugName);
  void Init(const RIRAImage& image, const char* debugName);
  void Init(const RIRAImage& image, int x, int y, int width, int height, const char* debugName);
  void Init(USStream& stream, uint32_t transform, const char* debugName);
  void Init(RIRADataBuffer& buffer, uint32_t transform, const char* debugName);
  void LoadAsync(const char* path);

  uint32_t GetAsyncState() const { return mAsyncState; }
  uint32_t GetCompression() const { return mKind; }
  const std::string& GetFileName() const { return mFileName; }

  // Something the device can bind from the Lua value at index: a texture or
  // multi-texture as it is, or a new texture loaded from the values at index
  // to index + 2 as load reads them; null when nothing usable results.
  static RIRAGfxState* AffirmTexture(RIRALuaState& state, int index);

  static uint8_t FileKindOf(const std::string& path);
  // Reads, inflates and decodes a file as the workers do.
  static void DecodeFile(const std::string& path, uint8_t kind, Decoded& decoded);

  // The file name is saved relative to the working folder; a texture made
  // from an image or from bytes saves nothing to load.
  void SerializeIn(RIRALuaState& state, RIRADeserializer& serializer) override;
  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override;
  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool IsRenewable() override;
  void OnClear() override;
  void OnCreate() override;
  void OnDestroy() override;
  bool OnLoad() override;

 private:
  class AsyncLoadTask;

  bool HasSource() const { return mImage.IsOK() || !mData.empty(); }
  void TakeContainer(std::vector<uint8_t>& bytes, uint32_t kind);
  void ReadFile();
  void ReadSize();
  void ClearAsync();
  void OnAsyncRead(AsyncLoadTask* task);
  void OnAsyncDecoded(AsyncLoadTask* task);
  void FinishAsync(Decoded& decoded);
  bool LoadFrom(RIRALuaState& state, int index);

  static int _affirm(lua_State* L);
  static int _getCompression(lua_State* L);
  static int _isLoaded(lua_State* L);
  static int _load(lua_State* L);
  static int _loadAsync(lua_State* L);
  static int _loadSucceeded(lua_State* L);

  std::string mFileName;
  uint32_t mTransform = RIRAImage::TRUECOLOR;
  RIRAImage mImage;
  std::vector<uint8_t> mData;
  uint32_t mKind = RIRATextureContainer::KIND_NONE;
  uint32_t mAsyncState = ASYNC_NONE;
};

#endif
