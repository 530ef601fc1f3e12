// The base of the phone tab's pages: a Page placed by its top-left corner
// that knows whether it is the page manager's current page.
#pragma once

#include <cstdint>

#include "VelaPanel/Shell/Page.h"

class PhonePage : public Page {
 public:
  explicit PhonePage(MxpUIEngine* engine) : Page(engine) {}

  // Whether the page manager's current page is this one.
  bool IsCurrentPage() const;

 protected:
  ~PhonePage() override = default;
};
