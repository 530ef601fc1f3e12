// The base of the phone tab's pages: a Page whose slides give way to a
// newer one. When the page is entered again while its leaving slide still
// runs (or left while its entering slide runs), the older slide stops
// moving the page, and a leaving slide that ends after the page became
// current again leaves it shown.
#pragma once

#include <cstdint>

#include "VelaPanel/Shell/Page.h"

class PhonePage : public Page {
 public:
  explicit PhonePage(MxpUIEngine* engine) : Page(engine) {}

  void OnShowTransitionStep(int phase, MxpUIEffect* effect) override;
  void OnHideTransitionStep(int phase, MxpUIEffect* effect) override;

  // Whether the page manager's current page is this one.
  bool IsCurrentPage() const;

 protected:
  // A new page: hidden, aligned by its top-left corner, at these pixel
  // positions in portrait and landscape.
  void PlaceHidden(int32_t portraitX, int32_t portraitY, int32_t landscapeX, int32_t landscapeY);

  ~PhonePage() override = default;
};
