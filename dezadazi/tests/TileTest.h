#ifndef TILETEST_H
#define TILETEST_H

#include "GfxTest.h"

#include <cstring>
#include <sstream>
#include <string>

// A graphics test that reads back the quads decks write: each quad is six
// vertices of x, y, z, w, u, v and a colour word, its corners 0 and 2 first
// and third.
class TileTest : public GfxTest {
 protected:
  template <typename T>
  static T* Global(const char* name) {
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  static float VertexFloat(uint32_t vertex, uint32_t element) {
    float value;
    std::memcpy(&value, Device()->GetStreamBuffer() + (vertex * 7 + element) * sizeof(float), sizeof(value));
    return value + 0.0f;  // -0 reads as 0
  }

  static uint32_t QuadCount() { return Device()->GetCursor() / (6 * 7 * sizeof(float)); }

  // Per quad "xMin..xMax" of its top-left and bottom-right corners.
  static std::string QuadSpansX() {
    std::ostringstream out;
    for (uint32_t i = 0; i < QuadCount(); ++i) {
      out << (i ? " " : "") << VertexFloat(i * 6, 0) << ".." << VertexFloat(i * 6 + 2, 0);
    }
    return out.str();
  }

  // Per quad the top-left and bottom-right corners as "x,y u,v x,y u,v".
  static std::string QuadCorners() {
    std::ostringstream out;
    for (uint32_t i = 0; i < QuadCount(); ++i) {
      for (uint32_t vertex : {i * 6, i * 6 + 2}) {
        out << (out.tellp() ? " " : "") << VertexFloat(vertex, 0) << "," << VertexFloat(vertex, 1) << " "
            << VertexFloat(vertex, 4) << "," << VertexFloat(vertex, 5);
      }
    }
    return out.str();
  }

  static void ClearStream() { Device()->ResetGfxState(); }

  static std::string Box(const USBox& box) {
    std::ostringstream out;
    out << box.mMin.mX + 0.0f << " " << box.mMin.mY + 0.0f << " " << box.mMin.mZ + 0.0f << " "
        << box.mMax.mX + 0.0f << " " << box.mMax.mY + 0.0f << " " << box.mMax.mZ + 0.0f;
    return out.str();
  }
};

#endif
