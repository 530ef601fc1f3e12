// The page "edit-box": a one-line text entry over the current page whose
// result goes to one listener, set anew for each use.
// A stand-in until the edit box itself is built: a placeholder over the
// whole content area that shows the "title" parameter; it gives no result
// yet.
#pragma once

#include "Source/Runtime/MxpLog.h"
#include "VelaPanel/Dialogs/IEditBoxPageListener.h"
#include "VelaPanel/Shell/PlaceholderPage.h"

class EditBoxPage : public PlaceholderPage<Page> {
 public:
  explicit EditBoxPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"", true) {}

  // Not owned. Taking over from another listener is logged.
  virtual void SetEditBoxListener(IEditBoxPageListener* listener) {
    if (listener != nullptr && m_listener != nullptr && listener != m_listener) {
      MxpLog("[FB ERROR](%s, (%d)) EditBoxPage::SetEditBoxListener(): Taking over the edit box listener. Is this "
             "intended?\n",
             "EditBoxPage", 201);
    }
    m_listener = listener;
  }
  IEditBoxPageListener* GetEditBoxListener() const { return m_listener; }

  void Activate(PageParameters& parameters) override {
    if (GetTitle() != nullptr) GetTitle()->SetText(parameters[L"title"], false);
    PlaceholderPage::Activate(parameters);
  }
  void Deactivate() override {
    m_listener = nullptr;
    PlaceholderPage::Deactivate();
  }

 protected:
  ~EditBoxPage() override = default;

 private:
  IEditBoxPageListener* m_listener = nullptr;
};
