// The phone tab's missed-call badge, told by the call-log page how many
// missed calls the user has not seen yet (0 clears the badge).
#pragma once

#include <cstdint>

class IPhoneCallLogListener {
 public:
  virtual void OnMissedCallCountChanged(uint32_t count) = 0;

 protected:
  ~IPhoneCallLogListener() = default;
};
