// The base of every visible widget: a scene-graph node with an id and a
// colour (red, green, blue, alpha in 16.16, each 1.0 at first). Subclasses
// pass colour and alpha on to their sprites.
#pragma once

#include <cstdint>

#include "Source/Engine/MxpUINode.h"

class MxpUIComponent : public MxpUINode {
 public:
  explicit MxpUIComponent(MxpUIEngine* engine) : MxpUINode(engine) {}

  virtual void SetColor(MxpFixed red, MxpFixed green, MxpFixed blue);
  virtual void SetAlpha(MxpFixed alpha);
  virtual MxpFixed GetAlpha() { return m_alpha; }

  void SetId(uint32_t id) { m_id = id; }
  uint32_t GetId() const { return m_id; }
  MxpFixed GetRed() const { return m_red; }
  MxpFixed GetGreen() const { return m_green; }
  MxpFixed GetBlue() const { return m_blue; }

 protected:
  ~MxpUIComponent() override = default;

  uint32_t m_id = 0;
  MxpFixed m_red = kMxpFixedOne;
  MxpFixed m_green = kMxpFixedOne;
  MxpFixed m_blue = kMxpFixedOne;
  MxpFixed m_alpha = kMxpFixedOne;
};
