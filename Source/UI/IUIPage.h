// What the page manager calls on a page: enter, leave, the per-frame hook,
// and the name the page is registered under.
#pragma once

#include <string>

#include "Source/UI/PageParameters.h"

class IUIPage {
 public:
  virtual ~IUIPage() = default;

  // Enter: the page becomes current with these parameters.
  virtual void Activate(PageParameters& parameters) = 0;
  // Leave: another page becomes current.
  virtual void Deactivate() = 0;
  // Called every frame on the render thread while the page is current.
  virtual void Update() {}
  // Detaches the page from the scene graph (and releases it).
  virtual void RemoveFromParent() = 0;

  // The page id it is registered and selected under ("tab_bar", "settings").
  // Set once before the page is registered.
  virtual std::wstring GetPageName() const = 0;
};
