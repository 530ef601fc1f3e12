// How a call-log row reaches its data: the call-log record of its index and
// the long-press ring it lends while a press is held. The call-log page
// provides both.
#pragma once

#include <cstdint>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Phone/CallLogDataItem.h"

class LongpressIndicator;

class ICallLogAndLongpressProvider {
 public:
  // The record of that index (0 is the first the call log lists); false
  // and `out` empty when it cannot be read.
  virtual bool GetCallLogItem(RefPtr<CallLogDataItem>& out, uint32_t index) = 0;
  // Null when there is none.
  virtual LongpressIndicator* GetLongpressIndicator() = 0;

 protected:
  ~ICallLogAndLongpressProvider() = default;
};
