#ifndef RIRAIMAGE_H
#define RIRAIMAGE_H

#include "RIRALuaClass.h"
#include "USColor.h"

#include <cstdint>

class USStream;

// A bitmap in memory: truecolor pixels, or 4- or 8-bit indices into a
// palette. Images are decoded from PNG and JPEG, written as PNG, edited and
// resampled, and are what textures upload and frame grabs fill.
class RIRAImage : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAImage)

 public:
  // Transforms applied while decoding.
  enum : uint32_t {
    POW_TWO = 0x01,
    QUANTIZE = 0x02,
    TRUECOLOR = 0x04,
    PREMULTIPLY_ALPHA = 0x08,
  };

  enum : uint32_t { FILTER_LINEAR, FILTER_NEAREST };

  static constexpr uint32_t PIXEL_FMT_NONE = 3;
  static constexpr uint32_t COLOR_FMT_NONE = 6;

  // Integer pixel rectangles, the maximum exclusive.
  struct Rect {
    int mXMin = 0;
    int mXMax = 0;
    int mYMin = 0;
    int mYMax = 0;
  };

  RIRAImage();
  ~RIRAImage() override;

  // False when the size cannot be had (the image is then empty).
  bool Init(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t pixelFormat);
  void InitWithBitmap(void* bitmap, uint32_t width, uint32_t height, uint32_t colorFormat, bool copy);
  bool Alloc();
  void Clear();
  void Take(RIRAImage& other);
  void Copy(const RIRAImage& source);

  uint32_t GetPixel(uint32_t x, uint32_t y) const;
  void SetPixel(uint32_t x, uint32_t y, uint32_t value);
  uint32_t GetPaletteColor(uint32_t index) const;
  void SetPaletteColor(uint32_t index, uint32_t color);
  uint32_t GetColor(uint32_t x, uint32_t y) const;
  void SetColor(uint32_t x, uint32_t y, uint32_t color);
  void* GetRowAddr(uint32_t y) const;

  void ClearBitmap();
  void ClearRect(Rect rect);
  void FillRect(Rect rect, uint32_t color);
  void CopyBits(const RIRAImage& source, int64_t srcX, int64_t srcY, int64_t destX, int64_t destY, int64_t width,
                int64_t height);
  void CopyRect(const RIRAImage& source, Rect srcRect, Rect destRect, uint32_t filter);
  bool Compare(const RIRAImage& other) const;
  void BleedRect(int xMin, int yMin, int xMax, int yMax);
  bool ResizeCanvas(const RIRAImage& source, Rect rect);
  bool PadToPow2(const RIRAImage& source);
  void ConvertColors(const RIRAImage& source, uint32_t colorFormat);
  uint32_t GetSubImageSize(Rect rect) const;
  void GetSubImage(Rect rect, void* buffer) const;

  void Load(USStream& stream, uint32_t transform);
  void Load(const char* fileName, uint32_t transform);
  void LoadPng(USStream& stream, uint32_t transform);
  void LoadJpg(USStream& stream, uint32_t transform);
  // The bytes from the stream's cursor to its end; 0 when its length is unknown.
  static uint64_t BytesLeft(USStream& stream);
  // Whether a file of that many bytes (0: unknown) can hold the units its
  // header states, at most so many units a byte; a refusal is said on stderr.
  static bool CanHold(const char* kind, uint32_t width, uint32_t height, uint64_t units, uint64_t unitsPerByte,
                      uint64_t fileBytes);
  bool WritePNG(USStream& stream) const;
  // Truecolor images with a bitmap; colour formats narrower than 8 bits a
  // channel are written widened.
  bool CanWritePNG() const;

  bool IsOK() const { return mBitmap != nullptr; }
  bool IsPow2() const;
  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  uint32_t GetPixelFormat() const { return mPixelFormat; }
  uint32_t GetColorFormat() const { return mColorFormat; }
  uint32_t GetBitsPerPixel() const;
  uint32_t GetRowSize() const;
  uint32_t GetBitmapSize() const { return GetRowSize() * mHeight; }
  uint32_t GetPaletteCount() const;
  uint32_t GetPaletteSize() const;
  const void* GetBitmap() const { return mBitmap; }
  void* GetBitmap() { return mBitmap; }
  const void* GetPalette() const { return mPalette; }

  static uint32_t NextPow2(uint32_t value);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void FreeBlocks();
  bool ExpandIndex4(const RIRAImage& source);
  uint32_t PixelBytes() const { return GetBitsPerPixel() / 8; }

  static int _bleedRect(lua_State* L);
  static int _compare(lua_State* L);
  static int _convertColors(lua_State* L);
  static int _copy(lua_State* L);
  static int _copyBits(lua_State* L);
  static int _copyRect(lua_State* L);
  static int _fillRect(lua_State* L);
  static int _getColor32(lua_State* L);
  static int _getFormat(lua_State* L);
  static int _getRGBA(lua_State* L);
  static int _getSize(lua_State* L);
  static int _init(lua_State* L);
  static int _load(lua_State* L);
  static int _loadFromBuffer(lua_State* L);
  static int _padToPow2(lua_State* L);
  static int _resize(lua_State* L);
  static int _resizeCanvas(lua_State* L);
  static int _setColor32(lua_State* L);
  static int _setRGBA(lua_State* L);
  static int _writePNG(lua_State* L);

  uint32_t mPixelFormat = PIXEL_FMT_NONE;
  uint32_t mColorFormat = COLOR_FMT_NONE;
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  void* mData = nullptr;
  void* mPalette = nullptr;
  void* mBitmap = nullptr;
};

#endif
