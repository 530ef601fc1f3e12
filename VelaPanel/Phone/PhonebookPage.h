// The page "phonebook": the phone tab's call log. It tells the tab bar how
// many missed calls the user has not seen yet (0 when the page is entered).
// A stand-in until the page itself is built: a titled placeholder that
// takes part in the tab transitions.
#pragma once

#include "VelaPanel/Phone/IPhoneCallLogListener.h"
#include "VelaPanel/Shell/PlaceholderPage.h"

class PhonebookPage : public PlaceholderPage<Page> {
 public:
  explicit PhonebookPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Call log") {}

  // Not owned; set before the page is shown.
  void SetCallLogListener(IPhoneCallLogListener* listener) { m_callLogListener = listener; }

  // Entering shows the calls, so none is unseen any longer.
  void Activate(PageParameters& parameters) override {
    if (m_callLogListener != nullptr) m_callLogListener->OnMissedCallCountChanged(0);
    PlaceholderPage::Activate(parameters);
  }

 protected:
  ~PhonebookPage() override = default;

 private:
  IPhoneCallLogListener* m_callLogListener = nullptr;
};
