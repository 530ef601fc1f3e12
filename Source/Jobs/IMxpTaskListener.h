// A task queued on the UI task manager.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"

class IMxpTaskListener {
 public:
  virtual ~IMxpTaskListener() = default;
  // Runs the task on the UI task thread; the result is not looked at.
  virtual HRESULT DoTask(uintptr_t parameter, uint16_t taskId) { return S_OK; }
};
