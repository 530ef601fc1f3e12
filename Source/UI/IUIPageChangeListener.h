// Told by the page manager which page became current.
#pragma once

#include <string>

class IUIPageChangeListener {
 public:
  virtual ~IUIPageChangeListener() = default;
  virtual void OnPageChanged(std::wstring newPageName) = 0;
};
