// What a scene-graph node receives from the input manager: logical keys,
// pointer events and characters, each with a flag that stops the event from
// reaching further listeners.
#pragma once

#include <cstdint>

struct MxpPoint {
  int32_t x = 0;
  int32_t y = 0;
};

class IMxpUIInputListener {
 public:
  // type: 1 down, 2 up.
  virtual void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) = 0;
  // type 1-6; the point in window pixels; time in ms.
  virtual void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) = 0;
  virtual void OnCharEvent(uint16_t character, bool* handled) = 0;
  virtual bool IsActive() = 0;

 protected:
  virtual ~IMxpUIInputListener() = default;
};
