// The result of the edit box: cancelled, or accepted with a changed text;
// each typed character may be refused.
#pragma once

#include <cstdint>
#include <string>

class UIComponentTextInput;

class IEditBoxPageListener {
 public:
  virtual ~IEditBoxPageListener() = default;
  virtual void OnEditBoxCancelled() = 0;
  virtual void OnEditBoxAccepted(std::wstring text) = 0;
  // Non-zero accepts the character.
  virtual int32_t OnEditBoxCharInput(UIComponentTextInput* input, uint16_t character) { return 1; }
};
