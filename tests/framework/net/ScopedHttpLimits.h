// Sets the limits of every HTTP request for a test's scope (short ones, so
// that a stalling server is given up soon) and puts the defaults back.
#pragma once

#include "Source/Net/HTTPConnection.h"

namespace testsupport {

class ScopedHttpLimits {
 public:
  explicit ScopedHttpLimits(const HTTPConnection::Limits& limits) { HTTPConnection::SetLimits(limits); }
  ~ScopedHttpLimits() { HTTPConnection::SetLimits(HTTPConnection::kDefaultLimits); }
  ScopedHttpLimits(const ScopedHttpLimits&) = delete;
  ScopedHttpLimits& operator=(const ScopedHttpLimits&) = delete;
};

}  // namespace testsupport
