// Told of soft-key presses, on the UI/render thread.
#pragma once

#include <cstdint>

class ISoftKeyBarListener {
 public:
  virtual ~ISoftKeyBarListener() = default;
  // key: 0 left, 1 right.
  virtual void OnSoftKey(int32_t key) = 0;
};
