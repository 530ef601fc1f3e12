// The page "confirm-dialog": a question over the current page whose answer
// goes to one listener, set anew for each use.
// A stand-in until the dialog itself is built: a placeholder over the whole
// content area that shows the "text" parameter; it gives no answer yet.
#pragma once

#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Dialogs/IConfirmDialogPageListener.h"
#include "VelaPanel/Shell/PlaceholderPage.h"

class ConfirmDialogPage : public PlaceholderPage<Page> {
 public:
  explicit ConfirmDialogPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"", true) {}

  // Not owned. Taking over from another listener is logged: each user sets
  // its own before it selects the dialog.
  virtual void SetConfirmDialogPageListener(IConfirmDialogPageListener* listener) {
    if (listener != nullptr && m_listener != nullptr && listener != m_listener) {
      MxpLog("[FB ERROR](%s, (%d)) ConfirmDialogPage::SetConfirmDialogPageListener(): Taking over the confirm "
             "dialog listener. Is this intended?\n",
             "ConfirmDialogPage", 116);
    }
    m_listener = listener;
  }
  IConfirmDialogPageListener* GetConfirmDialogPageListener() const { return m_listener; }

  void Activate(PageParameters& parameters) override {
    if (GetTitle() != nullptr) GetTitle()->SetText(parameters[L"text"], false);
    PlaceholderPage::Activate(parameters);
  }
  // The listener is forgotten when the dialog goes.
  void Deactivate() override {
    m_listener = nullptr;
    PlaceholderPage::Deactivate();
  }

 protected:
  ~ConfirmDialogPage() override = default;

 private:
  IConfirmDialogPageListener* m_listener = nullptr;
};
