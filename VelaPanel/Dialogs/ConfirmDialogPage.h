// The page "confirm-dialog": a question over the current page. It dims the
// whole content area, shows a box with a centred text of up to six lines,
// puts the two answers on the soft keys and reports the answer to one
// IConfirmDialogPageListener, which each user sets before it selects the
// dialog (VelaApplication::ShowConfirmDialog) and which is forgotten when
// the dialog has gone.
//
// Parameters: "text", "lsk" (the accepting left soft key), "rsk" (the
// declining right soft key); a missing key gives the empty string. The box
// and the dim layer are built on each entry and released when the dialog has
// faded out; the text lives with the page.
#pragma once

#include <cstdint>
#include <string>

#include "VelaPanel/Dialogs/DialogPage.h"
#include "VelaPanel/Dialogs/IConfirmDialogPageListener.h"

class ConfirmDialogPage : public DialogPage {
 public:
  explicit ConfirmDialogPage(MxpUIEngine* engine);

  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  // Pushes the dialog's soft keys; shown.
  void OnShowFinished() override;
  // Pops them and forgets this use: texts, listener, box and dim layer.
  void OnHideFinished() override;
  // Only while shown: left accepts, right declines.
  void OnSoftKey(int32_t key) override;

  // Not owned; null for none. Taking over from another listener is logged.
  virtual void SetConfirmDialogPageListener(IConfirmDialogPageListener* listener);
  IConfirmDialogPageListener* GetConfirmDialogPageListener() const { return m_listener; }
  // Reads "text", "lsk" and "rsk"; the text is laid out at once.
  virtual void ApplyParameters(PageParameters& parameters);

  UIComponentText* GetTextComponent() const { return m_text; }
  MxpUIComponentImage* GetBox() const { return m_box; }
  const std::wstring& GetLeftLabel() const { return m_leftLabel; }
  const std::wstring& GetRightLabel() const { return m_rightLabel; }

 protected:
  ~ConfirmDialogPage() override = default;

  void ScaleContent(MxpFixed scale) override;
  void ShowContent(bool visible) override;
  void PlaceContent(MxpFixed width, MxpFixed height) override;
  // A press outside the box declines.
  void OnShownPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;

 private:
  // Pixels of the screen set.
  struct Sizes {
    int32_t textWidth;
    int32_t textHeight;
    int32_t fontHeight;
    int32_t textRaise;  // the text's centre above the box's
    int32_t boxWidth;
    int32_t boxMinHeight;
  };
  static constexpr Sizes kWvga{335, 38, 38, 14, 435, 290};
  // The QVGA box fits the screen turned to 240 x 320 as well.
  static constexpr Sizes kQvga{206, 21, 21, 7, 230, 150};
  // Wrapped, at most kMaxLines lines.
  static constexpr uint32_t kLineMode = 3;
  static constexpr uint32_t kMaxLines = 6;

  const Sizes& GetSizes() const { return IsQvga() ? kQvga : kWvga; }
  void BuildVisuals();
  void ReleaseBox();
  void Answer(bool accepted);

  MxpUIComponentImage* m_box = nullptr;
  UIComponentText* m_text = nullptr;
  std::wstring m_message;
  std::wstring m_leftLabel;
  std::wstring m_rightLabel;
  IConfirmDialogPageListener* m_listener = nullptr;
};
