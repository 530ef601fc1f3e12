// Told by a text input about typed characters, edits, Enter and focus
// changes, on the UI/render thread.
#pragma once

class UIComponentTextInput;

class IUIComponentTextInputListener {
 public:
  // A character about to be taken (a whole code point; 8 for backspace, 13
  // for Enter). False refuses it: the text stays as it is.
  virtual bool OnCharInput(UIComponentTextInput* input, wchar_t character) = 0;
  // After every edit made by keys or characters.
  virtual void OnTextChanged(UIComponentTextInput* input) = 0;
  // Enter in a single-line input; nothing is inserted.
  virtual void OnEnterPressed(UIComponentTextInput* input) = 0;
  virtual void OnFocusGained(UIComponentTextInput* input) = 0;
  virtual void OnFocusLost(UIComponentTextInput* input) = 0;

 protected:
  virtual ~IUIComponentTextInputListener() = default;
};
