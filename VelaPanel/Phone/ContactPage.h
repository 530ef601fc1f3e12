// The page "contact". One contact and its numbers.
// A stand-in until the page itself is built: a titled placeholder that
// takes part in the tab transitions.
#pragma once

#include "VelaPanel/Shell/PlaceholderPage.h"

class ContactPage : public PlaceholderPage<Page> {
 public:
  explicit ContactPage(MxpUIEngine* engine) : PlaceholderPage(engine, L"Contact") {}

 protected:
  ~ContactPage() override = default;
};
