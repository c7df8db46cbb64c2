#ifndef RIRARENDERABLE_H
#define RIRARENDERABLE_H

#include "RIRALuaObject.h"

// What the render table can hold: an object that draws itself with the
// graphics device in its current state.
class RIRARenderable : public virtual RIRALuaObject {
 public:
  RIRARenderable();
  virtual void Render() = 0;
};

#endif
