/*
 * Runs a bar of three tabs with a badge on the third, keeping the lit tab, the current page and
 * the soft keys in step. The constructor builds the parts and LayOut places them from a table of
 * pixel values. A press arrives in OnButtonBarButtonClicked, which selects the tab's page, or
 * selects "loading" and stores the wanted id for CollectDrawList to retry. Page changes return
 * through OnPageChanged and move the highlight. Running transitions are counted, and the count
 * gates both tab input and the retry.
 */
#include "VelaPanel/Shell/BottomTabBarPage.h"

#include <cwchar>
#include <new>

#include "Source/Components/ButtonBar.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Shell/ShellComponents.h"

namespace {

constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }

constexpr int32_t kTabLayer = 4;
constexpr int32_t kBadgeLayer = 5;
constexpr uint32_t kBadgeTextColor = 0xFFFFFF;
// The badge follows the phone tab's icon while the tab is down.
constexpr int32_t kBadgePressOffset = 2;

struct TabLook {
  const wchar_t* portraitFrame;
  const wchar_t* portraitPressed;
  const wchar_t* landscapeFrame;
  const wchar_t* landscapePressed;
  const wchar_t* icon;
};

// Rows stand in the order of kCarTab, kMusicTab and kPhoneTab, because CreateTabs uses the row
// number as the button's id and as its index in m_tabs. The per-tab arrays in TabBarValues keep
// the same order.
constexpr TabLook kTabLooks[BottomTabBarPage::kTabCount] = {
    {L"Tab_l_default", L"Tab_l_pressed", L"Tab_ls_u_default", L"Tab_ls_u_pressed", L"\\car.png"},
    {L"Tab_m_default", L"Tab_m_pressed", L"Tab_ls_m_default", L"Tab_ls_m_pressed", L"\\music.png"},
    {L"Tab_r_default", L"Tab_r_pressed", L"Tab_ls_d_default", L"Tab_ls_d_pressed", L"\\phone.png"},
};

// The tab bar's own values (pixels) for one screen set.
struct TabBarValues {
  int32_t portraitTabX[3];
  int32_t portraitTabWidth[3];
  int32_t portraitTabHeight;
  int32_t landscapeTabWidth;
  int32_t landscapeTabHeight[3];
  int32_t landscapeMusicY;
  int32_t landscapePhoneFromBottom;  // the phone tab's y is Hl less this
  int32_t stripInset;                // the strip's top below the bar (portrait)
  int32_t stripWidthCut;             // taken off the tab-bar width (landscape)
  int32_t badgeIcon[4];              // portrait x, y from the phone tab and the bar; landscape x, y from the phone tab
  int32_t badgeText[4];
  int32_t badgeTextWidth;
  int32_t badgeTextHeight;
  int32_t badgeFont;
  bool hasIconOffsets[3];
  int32_t iconOffsets[3][4];  // portrait x, y, landscape x, y
};

// The tab frames' top edge is a line 14 pixels into the WVGA frame and 7
// into the QVGA one: the strip starts there, and the badge's count stands
// below it. The tabs fill the bar's height; sideways the bar's three tabs
// overlap by the same few pixels and the last ends at the bar's bottom.
constexpr TabBarValues kWvga = {
    {0, 154, 318}, {162, 172, 162}, 112, 141, {127, 138, 129}, 118, 129, 14, 10,
    {94, 55, 72, 64}, {16, 18, 4, 12}, 60, 30, 30,
    {false, true, true}, {{0, 0, 0, 0}, {-2, 0, -10, 0}, {4, 0, -6, 0}},
};

// Portrait tabs cover 0 to 81, 77 to 163 and 159 to 240, so neighbours share 4 pixels; a new width
// means moving the next tab's x too. In landscape the phone tab's distance from the bottom equals
// its height, 67, so it ends at the page's lower edge.
constexpr TabBarValues kQvga = {
    {0, 77, 159}, {81, 86, 81}, 56, 60, {67, 74, 67}, 57, 67, 7, 4,
    {47, 27, 25, 32}, {8, 9, 2, 6}, 24, 15, 15,
    {true, true, true}, {{0, 0, -7, 0}, {0, 0, -7, 0}, {4, 0, -3, 0}},
};

}  // namespace

std::wstring BottomTabBarPage::TabPageId(int32_t tab) {
  switch (tab) {
    case kCarTab:
      return L"navigation";
    case kMusicTab:
      return L"player";
    case kPhoneTab:
      return L"phonebook";
    default:
      return L"";
  }
}

// The screen set is applied before the creating methods ask it for image paths and for the table
// to use. LayOut runs last because it places the parts through their pointers and skips null ones.
BottomTabBarPage::BottomTabBarPage(MxpUIEngine* engine) : Page(engine) {
  m_screenSet.ApplyScreen();
  SetAlignment(kAlignLeft | kAlignTop);
  const ScreenLayout& layout = ScreenLayout::Get();
  SetPortraitPosition(layout.LayoutPortraitPageX, layout.LayoutPortraitPageY);
  SetLandscapePosition(layout.LayoutLandscapePageX, layout.LayoutLandscapePageY);
  CreateTabs();
  CreateBadge();
  m_strip = new (std::nothrow) MxpUINodeSprite(engine, nullptr);
  if (m_strip != nullptr) {
    m_strip->SetColor(0, 0, 0, kMxpFixedOne);
    m_strip->SetAlpha(kMxpFixedOne / 2);
    m_strip->SetAlignment(kAlignLeft | kAlignTop);
    AddChild(m_strip);
  }
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) pages->AddPageChangeListener(this);
  LayOut(engine != nullptr && engine->IsLandscape());
}

// Without a bar m_tabs stays all null. A single tab that fails leaves just its own slot null, and
// the others keep their ids and places.
void BottomTabBarPage::CreateTabs() {
  const TabBarValues& v = m_screenSet.IsQvga() ? kQvga : kWvga;
  m_pTabBar = new (std::nothrow) ButtonBar(m_engine);
  if (m_pTabBar == nullptr) {
    MXP_LOG_ERROR("Failed to create the tab bar\n");
    return;
  }
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kAlignLeft | kAlignTop;
  for (int tab = 0; tab < kTabCount; ++tab) {
    const TabLook& look = kTabLooks[tab];
    const std::wstring icon = m_screenSet.GetImagePath(look.icon);
    const int32_t pw = v.portraitTabWidth[tab];
    const int32_t ph = v.portraitTabHeight;
    const int32_t lw = v.landscapeTabWidth;
    const int32_t lh = v.landscapeTabHeight[tab];
    // The list is positional: frame, pressed frame and icon sit at 0, 1 and 5 for portrait and at
    // 7, 8 and 12 for landscape. The empty names hold the places between and must stay. The WVGA
    // car tab asks for frames of 162 by 112 and 141 by 127.
    descriptor.textureNames = {StretchTemplateName(look.portraitFrame, pw, ph), StretchTemplateName(look.portraitPressed, pw, ph),
                               L"", L"", L"", icon, L"",
                               StretchTemplateName(look.landscapeFrame, lw, lh), StretchTemplateName(look.landscapePressed, lw, lh),
                               L"", L"", L"", icon};
    auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
    if (button == nullptr) {
      MXP_LOG_ERROR("Failed to create tab %d\n", tab);
      continue;
    }
    button->SetId(static_cast<uint32_t>(tab));
    button->SetMode(MxpUIComponentButton::kModeRadio);
    button->SetTrigger(MxpUIComponentButton::kTriggerPress);
    button->SetLayer(kTabLayer);
    if (v.hasIconOffsets[tab]) {
      const int32_t* o = v.iconOffsets[tab];
      button->SetIconPositions(F(o[0]), F(o[1]), F(o[2]), F(o[3]));
    }
    m_tabs[tab] = button;
    m_pTabBar->AddChild(button);
  }
  m_pTabBar->SetAlignment(kAlignLeft | kAlignTop);
  m_pTabBar->SetPosition(0, 0, 0);
  m_pTabBar->SetLayout(ButtonBar::kLayoutRow);
  m_pTabBar->AddListener(this);
  AddFocusableChild(m_pTabBar);
}

// Both parts start hidden until a count above zero arrives. They are children of the page, not of
// the phone tab, so PlaceBadge has to work out their position in page coordinates.
void BottomTabBarPage::CreateBadge() {
  const TabBarValues& v = m_screenSet.IsQvga() ? kQvga : kWvga;
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kAlignLeft | kAlignTop;
  descriptor.textureNames.push_back(m_screenSet.GetImagePath(L"\\icon_missed_call_notif.png"));
  m_badgeIcon = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (m_badgeIcon != nullptr) {
    m_badgeIcon->SetLayer(kBadgeLayer);
    m_badgeIcon->ClearFlags(kFlagVisible, false);
    AddChild(m_badgeIcon);
  }

  MxpUIComponentDescriptor text;
  text.typeCode = MxpUIComponentDescriptor::kTypeText;
  text.alignment = kAlignLeft | kAlignTop;
  text.width = F(v.badgeTextWidth);
  text.height = F(v.badgeTextHeight);
  m_badgeText = CreateShellComponentAs<UIComponentText>(&text, true);
  if (m_badgeText != nullptr) {
    m_badgeText->SetFont(F(v.badgeFont), L"", false, false, false, false);
    m_badgeText->SetColorRGB(kBadgeTextColor);
    m_badgeText->SetLayer(kBadgeLayer);
    m_badgeText->SetText(L"", false);
    m_badgeText->ClearFlags(kFlagVisible, false);
    AddChild(m_badgeText);
  }
}

MxpUIComponentButton* BottomTabBarPage::GetTab(int tab) const {
  return tab >= 0 && tab < kTabCount ? m_tabs[tab] : nullptr;
}

void BottomTabBarPage::Activate(PageParameters&) {
  SetFlags(kFlagVisible, false);
  StartSlideTransition(kSlideUpFromBelow);
  SetInputActive(true);
}

void BottomTabBarPage::SetTabEnabled(int tab, bool enabled) {
  MxpUIComponentButton* button = GetTab(tab);
  if (button == nullptr) return;
  if (enabled) {
    button->EnableFocus();
  } else {
    button->DisableFocus();
  }
}

// Runs the deferred half of a tab press. The retry waits until no counted transition runs, then
// repeats on each pass until the selection succeeds, keeping the id while it fails. A later tab
// press empties the id first, so the older wish is dropped.
void BottomTabBarPage::CollectDrawList(MxpUINode** heads) {
  if (m_runningTransitions == 0 && !m_PendingPageId.empty()) {
    UIPageManager* pages = ShellPageManager();
    if (pages != nullptr && pages->SelectPageByName(m_PendingPageId)) m_PendingPageId.clear();
  }
  Page::CollectDrawList(heads);
}

void BottomTabBarPage::LayOut(bool landscape) {
  const ScreenLayout& layout = ScreenLayout::Get();
  const TabBarValues& v = m_screenSet.IsQvga() ? kQvga : kWvga;
  const MxpFixed width = layout.LayoutPortraitContentWidth;
  const MxpFixed height = layout.LayoutPortraitInnerHeight;
  const MxpFixed barHeight = layout.LayoutTabBarHeight;
  const MxpFixed landscapeHeight = layout.LayoutLandscapeContentHeight;
  if (landscape) {
    SetSize(layout.LayoutLandscapeContentWidth, landscapeHeight);
    if (m_strip != nullptr) {
      m_strip->SetSize(layout.LayoutTabBarWidth - F(v.stripWidthCut), landscapeHeight);
      m_strip->SetPosition(0, 0, 0);
    }
    if (m_pTabBar != nullptr) m_pTabBar->SetPosition(0, 0, 0);
    // The phone tab is measured from the bottom, so a different content height changes the
    // distance between it and the music tab. On WVGA the car tab ends at 127 and the music tab
    // begins at 118.
    const MxpFixed ys[kTabCount] = {0, F(v.landscapeMusicY), landscapeHeight - F(v.landscapePhoneFromBottom)};
    for (int tab = 0; tab < kTabCount; ++tab) {
      if (m_tabs[tab] == nullptr) continue;
      m_tabs[tab]->SetPosition(0, ys[tab], 0);
      m_tabs[tab]->SetSize(F(v.landscapeTabWidth), F(v.landscapeTabHeight[tab]));
    }
    SetPosition(m_landscapeX, m_landscapeY, 0);
  } else {
    SetSize(width, height);
    if (m_strip != nullptr) {
      // What stripInset takes off the height is added to the y below, so the strip's lower edge
      // stays on the bar's: on WVGA it starts 14 pixels down and is 14 pixels shorter.
      m_strip->SetSize(width, barHeight - F(v.stripInset));
      m_strip->SetPosition(0, height - barHeight + F(v.stripInset), 0);
    }
    if (m_pTabBar != nullptr) m_pTabBar->SetPosition(0, height - barHeight, 0);
    for (int tab = 0; tab < kTabCount; ++tab) {
      if (m_tabs[tab] == nullptr) continue;
      m_tabs[tab]->SetPosition(F(v.portraitTabX[tab]), 0, 0);
      m_tabs[tab]->SetSize(F(v.portraitTabWidth[tab]), F(v.portraitTabHeight));
    }
    SetPosition(m_portraitX, m_portraitY, 0);
  }
  MxpUIComponentButton* phone = m_tabs[kPhoneTab];
  PlaceBadge(phone != nullptr && phone->GetState() == MxpUIComponentButton::kStateDown);
}

void BottomTabBarPage::OnOrientationChanged(bool landscape) {
  LayOut(landscape);
  Page::OnOrientationChanged(landscape);
}

// Computes the position afresh instead of nudging the present one, so repeated calls do not add
// up. On WVGA in portrait the icon's x is 318 + 94 = 412, or 414 when pressed; in landscape its y
// is the content height less 129 plus 64, or 65 above the lower edge.
void BottomTabBarPage::PlaceBadge(bool pressed) {
  const ScreenLayout& layout = ScreenLayout::Get();
  const TabBarValues& v = m_screenSet.IsQvga() ? kQvga : kWvga;
  const bool landscape = m_engine != nullptr && m_engine->IsLandscape();
  const MxpFixed shift = pressed ? F(kBadgePressOffset) : 0;
  MxpFixed iconX = 0, iconY = 0, textX = 0, textY = 0;
  if (landscape) {
    const MxpFixed phoneY = layout.LayoutLandscapeContentHeight - F(v.landscapePhoneFromBottom);
    iconX = F(v.badgeIcon[2]);
    iconY = phoneY + F(v.badgeIcon[3]);
    textX = F(v.badgeText[2]);
    textY = phoneY + F(v.badgeText[3]);
  } else {
    const MxpFixed phoneX = F(v.portraitTabX[kPhoneTab]);
    const MxpFixed barY = layout.LayoutPortraitInnerHeight - layout.LayoutTabBarHeight;
    iconX = phoneX + F(v.badgeIcon[0]);
    iconY = barY + F(v.badgeIcon[1]);
    textX = phoneX + F(v.badgeText[0]);
    textY = barY + F(v.badgeText[1]);
  }
  if (m_badgeIcon != nullptr) m_badgeIcon->SetPosition(iconX + shift, iconY + shift, 0);
  if (m_badgeText != nullptr) m_badgeText->SetPosition(textX + shift, textY + shift, 0);
}

// The badge and the pending id are dealt with before the switch, so they change for an unknown id
// too, while the soft keys and pages are then left alone.
void BottomTabBarPage::OnButtonBarButtonClicked(int32_t newId, int32_t) {
  PlaceBadge(newId == kPhoneTab);
  m_PendingPageId.clear();
  UISoftKeyBarManager* softKeys = ShellSoftKeys();
  switch (newId) {
    case kCarTab:
      // Takes off the state that OnTransitionFinished pushed. Here only kSoftKeysBlanked means
      // that a push has happened, which keeps pushes and pops paired.
      if (m_softKeyState == kSoftKeysBlanked && softKeys != nullptr) softKeys->PopState();
      // Also from "to blank": a music or phone tab pressed before any page
      // transition ended pushed nothing, and the car page keeps its keys.
      m_softKeyState = kSoftKeysShown;
      break;
    case kMusicTab:
    case kPhoneTab:
      // Going from music to phone with the keys already blank changes nothing here, so a second
      // blank state is not stacked on the first.
      if (m_softKeyState == kSoftKeysShown) m_softKeyState = kSoftKeysToBlank;
      break;
    default:
      return;
  }
  const std::wstring target = TabPageId(newId);
  UIPageManager* pages = ShellPageManager();
  if (pages == nullptr) return;
  if (pages->GetPage(target) != nullptr) {
    pages->SelectPage(target, PageParameters());
    return;
  }
  m_PendingPageId = target;
  pages->SelectPageByName(L"loading");
  // The loading page belongs to no tab, so a page change to it clears the highlight; passing the
  // wanted id lights the pressed tab again while its page is awaited.
  OnPageChanged(target);
}

void BottomTabBarPage::OnPageChanged(std::wstring pageId) {
  if (m_pTabBar == nullptr) {
    MxpLog("[FB ERROR](%s, (%d)) Tab bar is NULL\n", "BottomTabBarPage", 497);
    return;
  }
  for (int tab = 0; tab < kTabCount; ++tab) {
    if (pageId == TabPageId(tab)) {
      m_pTabBar->SelectButton(tab);
      return;
    }
  }
  m_pTabBar->ClearSelection();
}

void BottomTabBarPage::OnTransitionStarted(std::wstring) {
  // Input stops at the first of overlapping transitions and comes back at the last: with one page
  // leaving and one entering, the count goes 1, 2, 1, 0 and the tabs wake at 0.
  if (m_runningTransitions == 0 && m_pTabBar != nullptr) m_pTabBar->Deactivate();
  ++m_runningTransitions;
}

void BottomTabBarPage::OnTransitionFinished(std::wstring) {
  // A finish without its start (a listener set while a transition ran)
  // must not wrap the count and keep the tabs inactive for good.
  if (m_runningTransitions > 0) --m_runningTransitions;
  if (m_runningTransitions == 0 && m_pTabBar != nullptr) m_pTabBar->Activate();
  // The first finish after a music or phone press does the push, even if another transition still
  // runs; the change to kSoftKeysBlanked keeps later finishes from pushing again.
  if (m_softKeyState != kSoftKeysToBlank) return;
  PushBlankSoftKeys();
  m_softKeyState = kSoftKeysBlanked;
}

void BottomTabBarPage::OnMissedCallCountChanged(uint32_t count) {
  if (count == 0) {
    if (m_badgeIcon != nullptr) m_badgeIcon->ClearFlags(kFlagVisible, false);
    if (m_badgeText != nullptr) m_badgeText->ClearFlags(kFlagVisible, false);
    return;
  }
  if (m_badgeIcon != nullptr) m_badgeIcon->SetFlags(kFlagVisible, false);
  if (m_badgeText != nullptr) {
    wchar_t text[24];
    // swprintf takes the size in characters, not bytes. The longest text, "(4294967295)", needs 13
    // with its terminator, so 24 is enough.
    std::swprintf(text, sizeof text / sizeof text[0], L"(%u)", count);
    // The box takes the whole count's width: a box of two digits cut
    // "(100)" to "(10", which reads as ten.
    m_badgeText->SetText(text, true);
    m_badgeText->SetFlags(kFlagVisible, false);
  }
}
