// The result of the edit box ("edit-box"), on the render thread: cancelled
// (right soft key, a tap outside the box, or accepting an unchanged text),
// or accepted with the changed text. Each typed character may be refused.
// The listener selects the page that comes next.
#pragma once

#include <cstdint>
#include <string>

class UIComponentTextInput;

class IEditBoxPageListener {
 public:
  virtual ~IEditBoxPageListener() = default;
  virtual void OnEditBoxCancelled() = 0;
  virtual void OnEditBoxAccepted(std::wstring text) = 0;
  // A character about to be typed (a whole code point; 8 backspace, 13
  // Enter). Non-zero accepts it.
  virtual int32_t OnEditBoxCharInput(UIComponentTextInput* input, wchar_t character) { return 1; }
};
