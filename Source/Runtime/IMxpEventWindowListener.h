// Told when a window message it registered for reaches the event window.
#pragma once

#include <cstdint>

class IMxpEventWindowListener {
 public:
  // Runs on the event window's own thread (MxpEventWindow::GetThreadId),
  // with no lock of the event window held. `parameter` is the message's
  // LPARAM cut to 32 bits.
  virtual void OnEvent(uint32_t message, uint32_t parameter) = 0;

 protected:
  ~IMxpEventWindowListener() = default;
};
