// Told by the delayed page loading after each page it has registered, on the
// page loader's thread.
#pragma once

#include <string>

class IUIDelayedPageSetup {
 public:
  virtual ~IUIDelayedPageSetup() = default;
  virtual void OnDelayedPageLoaded(std::wstring pageId) = 0;
};
