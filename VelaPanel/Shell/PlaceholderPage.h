// A stand-in for a page whose subsystem is not built yet: it fills the
// content area beside the tab bar (or the whole content area) with a title,
// and takes part in the page switches as the tab pages do: it slides in
// from the right when entered and out to the left when left, telling its
// transition listener (the tab bar). The real page replaces the class that
// derives from it.
#pragma once

#include <string>
#include <type_traits>

#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Shell/OverlayPage.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

template <class Base>
class PlaceholderPage : public Base {
  static_assert(std::is_base_of_v<Page, Base>);

 public:
  // fullArea: the whole content area, the tab bar's place included.
  PlaceholderPage(MxpUIEngine* engine, const std::wstring& title, bool fullArea = false)
      : Base(engine), m_fullArea(fullArea) {
    this->SetAlignment(MxpUINode::kAlignLeft | MxpUINode::kAlignTop);
    this->ClearFlags(MxpUINode::kFlagVisible, false);
    const PageArea portrait = Area(false);
    const PageArea landscape = Area(true);
    this->SetPortraitPosition(portrait.x, portrait.y);
    this->SetLandscapePosition(landscape.x, landscape.y);
    const bool qvga = ScreenLayout::Get().IsQvga();
    MxpUIComponentDescriptor descriptor;
    descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
    descriptor.alignment = MxpUINode::kAlignCenter;
    descriptor.width = MxpIntToFixed(qvga ? 200 : 400);
    descriptor.height = MxpIntToFixed(qvga ? 20 : 40);
    m_title = CreateShellComponentAs<UIComponentText>(&descriptor, true);
    if (m_title != nullptr) {
      m_title->SetFont(MxpIntToFixed(qvga ? 15 : 30), L"", true, false, false, false);
      m_title->SetColorRGB(0xFFFFFF);
      m_title->SetTextAlignment(UIComponentText::kAlignTextCenter);
      m_title->SetLayer(kTitleLayer);
      m_title->SetText(title, false);
      this->AddChild(m_title);
    }
    LayOut(engine != nullptr && engine->IsLandscape());
  }

  void Activate(PageParameters&) override {
    Prepare(PreviousPage(), this);
    this->EnterWithTransition();
  }
  void Deactivate() override {
    UIPageManager* pages = ShellPageManager();
    Prepare(this, pages != nullptr ? pages->GetCurrentPage() : nullptr);
    this->LeaveWithTransition();
  }
  int GetTransitionType(std::wstring, std::wstring toId) override {
    return toId == this->GetPageName() ? Page::kSlideInFromRight : Page::kSlideOutLeft;
  }
  void OnOrientationChanged(bool landscape) override {
    LayOut(landscape);
    Base::OnOrientationChanged(landscape);
  }

  UIComponentText* GetTitle() const { return m_title; }

 protected:
  ~PlaceholderPage() override = default;

 private:
  static constexpr int kTitleLayer = 5;

  static IUIPage* PreviousPage() {
    UIPageManager* pages = ShellPageManager();
    return pages != nullptr ? pages->GetPreviousPage() : nullptr;
  }
  void Prepare(IUIPage* from, IUIPage* to) {
    if constexpr (std::is_base_of_v<OverlayPage, Base>) this->PrepareTransition(from, to);
  }
  PageArea Area(bool landscape) const { return m_fullArea ? FullContentArea(landscape) : TabContentArea(landscape); }
  void LayOut(bool landscape) {
    const PageArea area = Area(landscape);
    this->SetSize(area.width, area.height);
    this->SetPosition(area.x, area.y, 0);
    if (m_title != nullptr) m_title->SetPosition(area.width / 2, area.height / 2, 0);
  }

  bool m_fullArea;
  UIComponentText* m_title = nullptr;
};
