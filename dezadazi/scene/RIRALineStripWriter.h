#ifndef RIRALINESTRIPWRITER_H
#define RIRALINESTRIPWRITER_H

#include <cstdint>

// Where scene objects draw a line strip without knowing the graphics device.
// The device's vertex stream implements it: each vertex goes out as the
// position (x, y, 0, 1), through the CPU vertex transform when that is on,
// followed by the pen colour, the layout of the untextured vertex format.
class RIRALineStripWriter {
 public:
  // The whole strip has vertexCount vertices; a writer whose buffer cannot
  // take that many draws nothing.
  virtual void BeginLineStrip(uint64_t vertexCount) = 0;
  virtual void WriteLineVertex(float x, float y) = 0;
  virtual void EndLineStrip() = 0;

 protected:
  ~RIRALineStripWriter() = default;
};

#endif
