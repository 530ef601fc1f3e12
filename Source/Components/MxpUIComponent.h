// The base of every visible widget: a scene-graph node with an id and a
// colour (red, green, blue, alpha in 16.16, each 1.0 at first). Subclasses
// pass colour and alpha on to their sprites.
#pragma once

#include <atomic>
#include <cstdint>

#include "Source/Components/IMxpUIComponentTaskOwner.h"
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

  // Set while a task of `owner` that will touch the component is queued or
  // running, cleared (null) by the owner when that task is done. Released
  // before then, the component cancels the task.
  void SetTaskOwner(IMxpUIComponentTaskOwner* owner) { m_taskOwner.store(owner); }

 protected:
  ~MxpUIComponent() override = default;
  void OnReleasing() override;

  uint32_t m_id = 0;
  MxpFixed m_red = kMxpFixedOne;
  MxpFixed m_green = kMxpFixedOne;
  MxpFixed m_blue = kMxpFixedOne;
  MxpFixed m_alpha = kMxpFixedOne;

 private:
  std::atomic<IMxpUIComponentTaskOwner*> m_taskOwner{nullptr};
};
