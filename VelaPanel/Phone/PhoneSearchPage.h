// The page "phonesearch". The dialer with its keypad-letter contact search.
// A stand-in until the page itself is built: a titled placeholder that
// takes part in the tab transitions.
#pragma once

#include "VelaPanel/Shell/PlaceholderPage.h"

class PhoneSearchPage : public PlaceholderPage<Page> {
 public:
  explicit PhoneSearchPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Dialer") {}

 protected:
  ~PhoneSearchPage() override = default;
};
