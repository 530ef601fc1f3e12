// A task queued on the UI task manager that can ask for the next one at once.
#pragma once

#include <cstdint>

#include "Platform/Core/Result.h"

class IMxpTaskListenerEx {
 public:
  virtual ~IMxpTaskListenerEx() = default;
  // Runs the task on the UI task thread; nonzero makes the worker run the
  // next queued task in the same pass.
  virtual HRESULT DoTask(uintptr_t parameter, uint16_t taskId) = 0;
};
