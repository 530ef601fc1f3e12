// Told when a page's transition starts and when it finishes, on the render
// thread, with the page's id.
#pragma once

#include <string>

class IPageTransitionEventListener {
 public:
  virtual ~IPageTransitionEventListener() = default;
  virtual void OnTransitionStarted(std::wstring pageId) = 0;
  virtual void OnTransitionFinished(std::wstring pageId) = 0;
};
