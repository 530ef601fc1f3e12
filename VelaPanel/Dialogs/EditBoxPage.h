// The page "edit-box": a one-line text entry over the current page, with a
// title, a text input in a frame inside a box, the two soft keys and one
// IEditBoxPageListener that receives the result. Each user sets the listener
// before it selects the page (VelaApplication::ShowEditBox); it is forgotten
// when the page has gone.
//
// Parameters: "title", "text" (the initial text, selected whole), "lsk" (the
// accepting left soft key), "rsk" (the cancelling right soft key); a missing
// key gives the empty string. Accepting a text equal to the initial one
// cancels. All visuals are built once by the constructor; any of them may be
// missing when its creation failed.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Components/IUIComponentTextInputListener.h"
#include "VelaPanel/Dialogs/DialogPage.h"
#include "VelaPanel/Dialogs/IEditBoxPageListener.h"

class UIComponentTextInput;

class EditBoxPage : public DialogPage, public IUIComponentTextInputListener {
 public:
  // At most this many characters are typed.
  static constexpr int32_t kMaxTextLength = 80;

  explicit EditBoxPage(MxpUIEngine* engine);

  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  // Pushes the dialog's soft keys and focuses the input (which selects its
  // text and asks for the input panel); shown.
  void OnShowFinished() override;
  // Input panel off, focus and soft keys given back, and this use
  // forgotten: the input's text, the strings and the listener.
  void OnHideFinished() override;
  // Only while shown: left accepts (cancels when unchanged), right cancels.
  void OnSoftKey(int32_t key) override;

  // Not owned; null for none. Taking over from another listener is logged.
  virtual void SetEditBoxListener(IEditBoxPageListener* listener);
  IEditBoxPageListener* GetEditBoxListener() const { return m_listener; }
  // Reads "title", "text", "lsk" and "rsk" into the title and the input.
  virtual void ApplyParameters(PageParameters& parameters);

  // IUIComponentTextInputListener: the listener decides about characters
  // (all are taken without one); Enter answers as the left soft key does,
  // until the box is left.
  bool OnCharInput(UIComponentTextInput* input, wchar_t character) override;
  void OnTextChanged(UIComponentTextInput* input) override {}
  void OnEnterPressed(UIComponentTextInput* input) override;
  void OnFocusGained(UIComponentTextInput* input) override {}
  void OnFocusLost(UIComponentTextInput* input) override {}

  UIComponentText* GetTitle() const { return m_title; }
  UIComponentTextInput* GetInput() const { return m_input; }
  MxpUIComponentImage* GetBox() const { return m_box; }
  MxpUIComponentImage* GetInputFrame() const { return m_frame; }
  const std::wstring& GetLeftLabel() const { return m_leftLabel; }
  const std::wstring& GetRightLabel() const { return m_rightLabel; }

 protected:
  ~EditBoxPage() override = default;

  void ScaleContent(MxpFixed scale) override;
  void ShowContent(bool visible) override;
  void PlaceContent(MxpFixed width, MxpFixed height) override;
  // Events go to the input first, so that a tap or a drag in it places the
  // caret or selects; a press outside the box cancels.
  void OnShownPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // Input panel off, the input's focus and soft-key state, then the
  // dialog's.
  void ReleaseSoftKeys() override;

 private:
  // Pixels of the screen set; offsets from the node's middle.
  struct Sizes {
    int32_t boxWidth;
    int32_t boxHeight;
    int32_t titleHeight;
    int32_t titleMargin;  // the title is this much narrower than the box
    int32_t inputMargin;  // the input is this much narrower than the title
    int32_t inputHeight;
    int32_t fontHeight;
    int32_t titleDy;
    int32_t frameDx;
    int32_t inputDx;
    int32_t inputDy;  // the frame's too
    int32_t TitleWidth() const { return boxWidth - titleMargin; }
    int32_t InputWidth() const { return TitleWidth() - inputMargin; }
  };
  static constexpr Sizes kWvga{435, 180, 38, 40, 7, 72, 38, -47, -3, 1, 20};
  static constexpr Sizes kQvga{210, 90, 19, 20, 3, 36, 19, -24, -2, 0, 8};

  const Sizes& GetSizes() const { return IsQvga() ? kQvga : kWvga; }
  // Accepted with the input's text when it differs from the initial text,
  // else cancelled.
  void Decide();
  void Cancel();

  MxpUIComponentImage* m_box = nullptr;
  MxpUIComponentImage* m_frame = nullptr;
  UIComponentText* m_title = nullptr;
  UIComponentTextInput* m_input = nullptr;
  std::wstring m_titleText;
  std::wstring m_initialText;
  std::wstring m_leftLabel;
  std::wstring m_rightLabel;
  IEditBoxPageListener* m_listener = nullptr;
};
