// The navigation page's construction, layout, day and night widget sets,
// transitions, the tap that forces day mode, and the two navigation
// buttons. The recording and the live displays are in
// NavigationPageRecording.cpp.
#include "VelaPanel/Car/NavigationPage.h"

#include <algorithm>
#include <new>

#include "Platform/Core/Clock.h"
#include "Platform/Shell/ShellService.h"
#include "Source/Bluetooth/BluetoothManager.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/GPS.h"
#include "VelaPanel/Car/GPSAutoLogger.h"
#include "VelaPanel/Car/GPSManualLogger.h"
#include "VelaPanel/Car/NightModeManager.h"
#include "VelaPanel/Lists/DigitalClock.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"
#include "VelaSettings/VelaSettings.h"

namespace {

constexpr int kTextLayer = 3;
constexpr int kBackgroundLayer = 2;
constexpr int kSpeedPanelLayer = 3;  // over the display's right end in landscape
constexpr int kNavigationButtonLayer = 2;
constexpr int kRecordButtonLayer = 3;
constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
constexpr uint32_t kLeftMiddle = MxpUINode::kAlignLeft | MxpUINode::kAlignVCenter;
constexpr uint32_t kCentreTop = MxpUINode::kAlignHCenter | MxpUINode::kAlignTop;

// Text colours (0xRRGGBB) and the light shadow some of the display's texts
// get one pixel down and right.
constexpr uint32_t kDaySpeedColour = 0xFFFFFF;
constexpr uint32_t kLabelColour = 0xFFFFFF;
constexpr uint32_t kNightSpeedColour = 0x97C994;
constexpr uint32_t kNightUnitColour = 0x5E8161;
constexpr uint32_t kAverageColour = 0x93E291;
constexpr uint32_t kStatusColour = 0x5FB2A2;
constexpr uint32_t kElapsedColour = 0x244E2A;
constexpr uint32_t kElapsedShadow = 0xCAE1C8;
constexpr uint32_t kDistanceColour = 0x285131;
constexpr uint32_t kDistanceShadow = 0xD6F7D1;
constexpr uint32_t kNameColour = 0x39673E;
constexpr uint32_t kNameShadow = 0xD0E8CD;

constexpr uint32_t kLineWrappedLimited = 3;
// Each limit is used twice, in SetLineMode and as the factor for the box height, so a changed
// value resizes its box as well.
constexpr uint32_t kStatusLines = 3;
constexpr uint32_t kLabelLines = 2;

MxpFixed Px(int32_t pixels) { return MxpIntToFixed(pixels); }
int32_t Pixels(MxpFixed value) { return MxpFixedToInt(value); }

// 0xRRGGBB to the text component's 0x00BBGGRR.
uint32_t Bgr(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// Only the node's own flag: a hidden node hides its subtree, and the parts
// of a component (a button's fade sprites) keep their own state.
void SetVisible(MxpUINode* node, bool visible) {
  if (node == nullptr) return;
  if (visible) {
    node->SetFlags(MxpUINode::kFlagVisible, false);
  } else {
    node->ClearFlags(MxpUINode::kFlagVisible, false);
  }
}

void SetAlphaOf(MxpUIComponent* component, MxpFixed alpha) {
  if (component != nullptr) component->SetAlpha(alpha);
}

void Place(MxpUINode* node, int32_t x, int32_t y) {
  if (node != nullptr) node->SetPosition(Px(x), Px(y), 0);
}

void SetShadow(UIComponentText* text, uint32_t rgb) {
  if (text == nullptr) return;
  // Shadows are passed as 0x00BBGGRR, so kNameShadow 0xD0E8CD arrives as 0xCDE8D0; the text colour
  // itself goes to SetColorRGB unswapped.
  text->SetShadowColor(Bgr(rgb));
  text->SetShadowOffset(kMxpFixedOne, kMxpFixedOne);
}

UIPageManager* Pages() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->getPageManager() : nullptr;
}

MxpUIInputManager* Input() {
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetInputManager() : nullptr;
}

// The slide's progress from 0 to 1.0.
MxpFixed SlideProgress(MxpUIEffect* effect) {
  auto* slide = dynamic_cast<MxpUIInterpolationEffect*>(effect);
  // No effect, or one of another type, counts as a finished slide, so widgets faded by it end up
  // at their final alpha.
  if (slide == nullptr) return kMxpFixedOne;
  const int64_t from = slide->GetFromValue();
  const int64_t span = static_cast<int64_t>(slide->GetToValue()) - from;
  if (span == 0) return kMxpFixedOne;
  // Sliding from -800 to 0, the value -200 gives 600/800, or 0.75; sliding from 0 to -800 it gives
  // 0.25, as the signs cancel. The product is formed in 64 bits, since it can exceed 32, and the
  // clamp catches a value outside the two ends.
  return std::clamp<MxpFixed>(MxpFixedSaturate((static_cast<int64_t>(slide->GetValue()) - from) * kMxpFixedOne / span),
                              0, kMxpFixedOne);
}

bool IsDialogOrSettings(const std::wstring& id) {
  return id == L"settings" || id == L"subsettings" || id == L"edit-box" || id == L"confirm-dialog";
}

}  // namespace

// Builds the widgets once for both orientations and for day and night; later calls move, show and
// hide what is made here. m_layout starts on the WVGA table so that it is valid before InitLayout
// picks the table for the real screen.
NavigationPage::NavigationPage(MxpUIEngine* engine) : OverlayPage(engine), m_layout(&NavigationLayout::Wvga()) {
  InitLayout();
  PlaceHiddenInTabArea();

  if (VelaApplication::HasInstance()) {
    RefPtr<GPS> gps = VelaApplication::GetInstance()->GetGPS();
    if (gps) m_cachedUnits = gps->GetSettings().DistanceUnits;
  }

  // The steps form a chain: the first that fails is logged, the later ones are skipped and
  // m_complete is not set. OnOrientationChanged and the transition steps test that flag before
  // they touch widgets, so a new step that makes a widget they use belongs in this chain.
  if (!InitDisplay()) {
    MXP_LOG_ERROR("Failed to initialize display for navigation page\n");
  } else if (!InitNavigationButtons()) {
    MXP_LOG_ERROR("Failed to navigation and history buttons for navigation page\n");
  } else if (!InitBackground()) {
    MXP_LOG_ERROR("Failed to initialize background for navigation page\n");
  } else if (!InitSpeedMeter()) {
    MXP_LOG_ERROR("Failed to initialize speed meter for navigation page\n");
  } else if (!InitGpsButtons()) {
    MXP_LOG_ERROR("Failed to initialize GPS button for navigation page\n");
  } else if (!InitTrackStatusText()) {
    MXP_LOG_ERROR("Failed to initialize track status text for navigation page\n");
  } else {
    m_complete = true;
  }

  const bool autoTrack = VelaSettings::GetInstance()->GetAutoTrack();
  if (m_complete) {
    BluetoothManager* bluetooth =
        VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetBluetoothManager() : nullptr;
    // The icon is set from the current status at once, so that a connection made before this page
    // existed shows without waiting for the next change.
    if (bluetooth != nullptr) {
      bluetooth->AddListener(this);
      UpdateBluetoothIcon(bluetooth->GetStatus());
    }
    UpdateUnitLabels(m_cachedUnits);
    SetStatusText(String(autoTrack ? kDeterminingLocationStringId : kPressToStartStringId));
    if (autoTrack) CreateAutoLogger();
    // The landscape points are resolved against the landscape page width, whichever way the screen
    // is turned now; the portrait ones are resolved with a width of 0.
    const int32_t width = Pixels(PageWidth(true));
    const NavigationLayout& l = *m_layout;
    SetDisplayBackgroundPosition(kPortraitDay, Px(l.dayDisplay.portrait.X(0)), Px(l.dayDisplay.portrait.y));
    SetDisplayBackgroundPosition(kPortraitNight, Px(l.nightDisplay.portrait.X(0)), Px(l.nightDisplay.portrait.y));
    SetDisplayBackgroundPosition(kLandscapeDay, Px(l.dayDisplay.landscape.X(width)), Px(l.dayDisplay.landscape.y));
    SetDisplayBackgroundPosition(kLandscapeNight, Px(l.nightDisplay.landscape.X(width)),
                                 Px(l.nightDisplay.landscape.y));
    RefreshDisplayBackground();
    // Does the full layout for the orientation in force, replacing the portrait fonts the Init
    // steps used; with no engine the page starts in portrait.
    OnOrientationChanged(engine != nullptr && engine->IsLandscape());
  }
  // Last, so that no settings change reaches a page still being built.
  VelaSettings::GetInstance()->AddListener(this);
}

NavigationPage::~NavigationPage() {
  // The listener is taken off before Stop, so that nothing Stop reports can call into a page that
  // is being destroyed. The manual logger below follows the same order.
  if (m_autoLogger) {
    m_autoLogger->SetListener(nullptr);
    m_autoLogger->Stop();
    m_autoLogger.reset();
  }
  if (m_manualLogger) {
    m_manualLogger->SetListener(nullptr);
    m_manualLogger->Stop();
    m_manualLogger.reset();
  }
  // The settings store may outlive the application: it must not keep a
  // listener that is gone.
  if (VelaSettings::HasInstance()) VelaSettings::GetInstance()->RemoveListener(this);
  if (VelaApplication::HasInstance()) {
    BluetoothManager* bluetooth = VelaApplication::GetInstance()->GetBluetoothManager();
    if (bluetooth != nullptr) bluetooth->RemoveListener(this);
  }
}

void NavigationPage::InitLayout() {
  // The overlay page has chosen the screen set.
  m_layout = m_screenSet.IsQvga() ? &NavigationLayout::Qvga() : &NavigationLayout::Wvga();
}

std::wstring NavigationPage::ImagePath(const std::wstring& name) const { return m_screenSet.GetImagePath(name); }

std::wstring NavigationPage::String(uint32_t id) const {
  std::wstring text;
  MxpStringTable::GetInstance()->GetString(text, id);
  return text;
}

MxpFixed NavigationPage::PageWidth(bool landscape) const { return TabContentArea(landscape).width; }

int32_t NavigationPage::PageWidthPixels() const { return Pixels(PageWidth(m_landscape)); }

// Makes a text and puts it in the tree: under the parent or, with a null parent, on the info
// display. The box is one line high; callers that want more lines set the size again. Null means
// that it could not be made and nothing was added.
UIComponentText* NavigationPage::MakeText(MxpUINode* parent, const NavigationLayout::Font& font, uint32_t rgb,
                                          bool bold, const std::wstring& text) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kLeftTop;
  descriptor.width = Px(font.boxWidth);
  descriptor.height = Px(font.height);
  auto* component = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (component == nullptr) return nullptr;
  component->SetFont(Px(font.height), L"", bold, false, false, false);
  component->SetColorRGB(rgb);
  component->SetLayer(kTextLayer);
  component->SetText(text, false);
  if (parent != nullptr) {
    parent->AddChild(component);
  } else {
    AddToDisplayNode(component);
  }
  return component;
}

// Unlike MakeText and MakeButton, this does not add the image anywhere: the caller checks for
// null, sets the layer and adds it to the page or the display node.
MxpUIComponentImage* NavigationPage::MakeImage(const wchar_t* name) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kLeftTop;
  descriptor.textureNames = {ImagePath(name)};
  return CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
}

// The page becomes the button's listener, which is what brings presses to OnButtonDown and
// OnButtonUp. The texture order matters: the up picture first, then the pressed one. A null icon
// leaves the icon slot unset.
MxpUIComponentButton* NavigationPage::MakeButton(const wchar_t* up, const wchar_t* down, const wchar_t* icon,
                                                 int layer) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kLeftTop;
  descriptor.textureNames = {ImagePath(up), ImagePath(down)};
  auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (button == nullptr) return nullptr;
  button->SetLayer(layer);
  if (icon != nullptr) button->SetIconTexture(MxpUIComponentButton::kSlotIconUp, ImagePath(icon));
  button->SetListener(this);
  AddFocusableChild(button);
  return button;
}

// Fonts that differ by orientation are set for portrait first; OnOrientationChanged sets font and
// box again. A false return leaves what was made so far in the tree, and the constructor runs no
// further step.
bool NavigationPage::InitDisplay() {
  const NavigationLayout& l = *m_layout;
  // The info area on the day display.
  m_elapsedText = MakeText(nullptr, l.elapsedFont.portrait, kElapsedColour, true, L"00:00:00");
  if (m_elapsedText == nullptr) return false;
  SetShadow(m_elapsedText, kElapsedShadow);

  // Made directly and not through CreateShellComponentAs, so the non-throwing new is what gives
  // the null check below its meaning.
  m_clock = new (std::nothrow) DigitalClock(m_engine);
  if (m_clock == nullptr) return false;
  m_clock->SetAlignment(kLeftTop);
  m_clock->SetColorRGB(kElapsedColour);
  m_clock->SetShadowColor(Bgr(kElapsedShadow));
  m_clock->SetShadowOffset(kMxpFixedOne, kMxpFixedOne);
  // OnOrientationChanged places the clock by its right edge; with right-aligned text a longer
  // time, as from 9:59 to 10:00, grows to the left.
  m_clock->SetTextAlignment(UIComponentText::kAlignTextRight);
  m_clock->SetLayer(kTextLayer);
  AddToDisplayNode(m_clock);

  m_distanceLabel = MakeText(nullptr, l.distanceLabelFont.portrait, kDistanceColour, false, String(kDistanceStringId));
  m_distanceValue = MakeText(nullptr, l.distanceValueFont.portrait, kDistanceColour, true, L"0.0");
  m_distanceUnit = MakeText(nullptr, l.distanceLabelFont.portrait, kDistanceColour, false, L"km");
  m_firstName = MakeText(nullptr, l.nameFont.portrait, kNameColour, false, L"");
  m_secondName = MakeText(nullptr, l.nameFont.portrait, kNameColour, false, L"");
  if (m_distanceLabel == nullptr || m_distanceValue == nullptr || m_distanceUnit == nullptr ||
      m_firstName == nullptr || m_secondName == nullptr) {
    return false;
  }
  for (UIComponentText* text : {m_distanceLabel, m_distanceValue, m_distanceUnit}) SetShadow(text, kDistanceShadow);
  for (UIComponentText* name : {m_firstName, m_secondName}) {
    SetShadow(name, kNameShadow);
    name->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  }

  m_bluetoothIcon = MakeImage(L"\\bt.png");
  if (m_bluetoothIcon == nullptr) return false;
  m_bluetoothIcon->SetLayer(kTextLayer);
  AddToDisplayNode(m_bluetoothIcon);

  // The speed: day texts on the page (over the speed panel), night texts
  // on the night display.
  m_daySpeedInteger = MakeText(this, l.daySpeedIntegerFont, kDaySpeedColour, true, L"0.");
  // A speed is two texts, the whole part with its point and the tenths, so that each can have its
  // own font; the initial 0.0 is "0." and "0". LayoutSpeedRow puts them side by side.
  m_daySpeedTenths = MakeText(this, l.daySpeedTenthsFont, kDaySpeedColour, true, L"0");
  m_daySpeedUnit = MakeText(this, l.daySpeedUnitFont, kDaySpeedColour, false, L"km/h");
  m_nightSpeedInteger = MakeText(nullptr, l.nightSpeedIntegerFont, kNightSpeedColour, true, L"0.");
  m_nightSpeedTenths = MakeText(nullptr, l.nightSpeedTenthsFont, kNightSpeedColour, true, L"0");
  m_nightSpeedUnit = MakeText(nullptr, l.nightSpeedUnitFont, kNightUnitColour, false, L"km/h");
  if (m_daySpeedInteger == nullptr || m_daySpeedTenths == nullptr || m_daySpeedUnit == nullptr ||
      m_nightSpeedInteger == nullptr || m_nightSpeedTenths == nullptr || m_nightSpeedUnit == nullptr) {
    return false;
  }
  // With centre alignment the x given to Place is the middle of the unit, not its left edge, so
  // LayoutSpeedRow can pass the centre of the pair unchanged. This text keeps its fixed box and is
  // left out of the fitting below.
  m_daySpeedUnit->SetAlignment(kCentreTop);
  m_daySpeedUnit->SetTextAlignment(UIComponentText::kAlignTextCenter);

  m_averageValue = MakeText(this, l.averageValueFont, kAverageColour, true, L"0.0");
  m_averageLabel = MakeText(this, l.averageLabelFont, kAverageColour, false, String(kAverageStringId));
  if (m_averageValue == nullptr || m_averageLabel == nullptr) return false;
  // Measured texts take their own width.
  for (UIComponentText* text : {m_distanceLabel, m_distanceValue, m_distanceUnit, m_daySpeedInteger, m_daySpeedTenths,
                                m_nightSpeedInteger, m_nightSpeedTenths, m_nightSpeedUnit}) {
    text->FitToText();
  }
  return true;
}

bool NavigationPage::InitNavigationButtons() {
  const NavigationLayout& l = *m_layout;
  m_navigationButton = MakeButton(L"\\button_nav.png", L"\\button_nav_pressed.png", nullptr, kNavigationButtonLayer);
  if (m_navigationButton == nullptr) return false;
  // A child of its button, so its position counts from the button and it goes along when the
  // button is moved or scaled. PlaceLabel relies on that.
  m_navigationLabel = MakeText(m_navigationButton, l.buttonLabelFont, kLabelColour, false, L"");
  m_historyButton =
      MakeButton(L"\\button_history.png", L"\\button_history_pressed.png", nullptr, kNavigationButtonLayer);
  if (m_navigationLabel == nullptr || m_historyButton == nullptr) return false;
  m_historyLabel = MakeText(m_historyButton, l.buttonLabelFont, kLabelColour, false, L"");
  if (m_historyLabel == nullptr) return false;
  const std::pair<UIComponentText*, uint32_t> labels[] = {{m_navigationLabel, kMapsStringId},
                                                          {m_historyLabel, kHistoryStringId}};
  for (const auto& [label, id] : labels) {
    label->SetSize(Px(l.buttonLabelFont.boxWidth), Px(l.buttonLabelFont.height * static_cast<int32_t>(kLabelLines)));
    label->SetMarkupEnabled(true);
    label->SetLineMode(kLineWrappedLimited, kLabelLines);
    label->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
    label->SetText(String(id), false);
    PlaceLabel(label, false);
  }
  return true;
}

bool NavigationPage::InitBackground() {
  m_portraitBackground = MakeImage(L"\\navigation_page_bg.png");
  m_landscapeBackground = MakeImage(L"\\navigation_page_bg.png");
  if (m_portraitBackground == nullptr || m_landscapeBackground == nullptr) return false;
  for (MxpUIComponentImage* background : {m_portraitBackground, m_landscapeBackground}) {
    background->SetLayer(kBackgroundLayer);
    AddChild(background);
  }
  return true;
}

bool NavigationPage::InitSpeedMeter() {
  m_speedPanel = MakeImage(L"\\speed.png");
  m_landscapeSpeedPanel = MakeImage(L"\\landscape\\speed_ls.png");
  if (m_speedPanel == nullptr || m_landscapeSpeedPanel == nullptr) return false;
  for (MxpUIComponentImage* panel : {m_speedPanel, m_landscapeSpeedPanel}) {
    panel->SetLayer(kSpeedPanelLayer);
    AddChild(panel);
  }
  return true;
}

bool NavigationPage::InitGpsButtons() {
  m_stopButton = MakeButton(L"\\button_gps.png", L"\\button_gps_pressed.png", L"\\gps_dead.png", kRecordButtonLayer);
  m_startButton =
      MakeButton(L"\\button_gps_off.png", L"\\button_gps_off_pressed.png", L"\\gps_dead.png", kRecordButtonLayer);
  if (m_stopButton == nullptr || m_startButton == nullptr) return false;
  RefreshRecordButtons();
  return true;
}

bool NavigationPage::InitTrackStatusText() {
  const NavigationLayout& l = *m_layout;
  // This width is provisional: LayoutRecordControls sets size and alignment for the orientation
  // and for day or night. While this text is null that method returns at once.
  m_statusText = MakeText(this, {l.statusTextHeight, l.dayStatusWidth.portrait}, kStatusColour, false, L"");
  if (m_statusText == nullptr) return false;
  m_statusText->SetMarkupEnabled(true);
  m_statusText->SetLineMode(kLineWrappedLimited, kStatusLines);
  m_statusText->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  return true;
}

MxpUIComponentImage* NavigationPage::GetBackground(bool landscape) const {
  return landscape ? m_landscapeBackground : m_portraitBackground;
}

MxpUIComponentImage* NavigationPage::GetSpeedPanel(bool landscape) const {
  return landscape ? m_landscapeSpeedPanel : m_speedPanel;
}

// ---- day and night ----

void NavigationPage::SetDayWidgetsVisible(bool visible) {
  // The labels with their buttons: a night that ends while the page is shown
  // brings them back, not only the next entry of the page.
  for (MxpUINode* node : {static_cast<MxpUINode*>(m_navigationButton), static_cast<MxpUINode*>(m_historyButton),
                          static_cast<MxpUINode*>(m_navigationLabel), static_cast<MxpUINode*>(m_historyLabel)}) {
    SetVisible(node, visible);
  }
  // The distance row, the names and the Bluetooth icon are not in this list: they depend on the
  // info mode or the icon's own state as well, and ShowInfoDisplay sets them.
  for (MxpUINode* node :
       {static_cast<MxpUINode*>(m_averageValue), static_cast<MxpUINode*>(m_averageLabel),
        static_cast<MxpUINode*>(m_elapsedText), static_cast<MxpUINode*>(m_clock),
        static_cast<MxpUINode*>(m_daySpeedInteger), static_cast<MxpUINode*>(m_daySpeedTenths),
        static_cast<MxpUINode*>(m_daySpeedUnit)}) {
    SetVisible(node, visible);
  }
  // The reverse of the day speed, so that one of the two speed sets is flagged visible after this
  // call, not both.
  for (MxpUINode* node : {static_cast<MxpUINode*>(m_nightSpeedInteger), static_cast<MxpUINode*>(m_nightSpeedTenths),
                          static_cast<MxpUINode*>(m_nightSpeedUnit)}) {
    SetVisible(node, !visible);
  }
}

// Brings the parts that differ between day and night in line with IsNightMode, so it has to run
// after that state changes. The record controls are laid out again, because their positions, width
// and alignment differ at night. The base class follows once the page's own widgets are set.
void NavigationPage::RefreshDisplayBackground() {
  SetDayWidgetsVisible(!IsNightMode());
  ShowBackground();
  ShowSpeedBackground();
  ShowInfoDisplay();
  RefreshRecordButtons();
  LayoutRecordControls();
  OverlayPage::RefreshDisplayBackground();
}

// At night neither background is shown; by day it is the one for m_landscape. ShowSpeedBackground
// follows the same rule.
void NavigationPage::ShowBackground() {
  const bool night = IsNightMode();
  SetVisible(m_portraitBackground, !night && !m_landscape);
  SetVisible(m_landscapeBackground, !night && m_landscape);
}

void NavigationPage::ShowSpeedBackground() {
  const bool night = IsNightMode();
  SetVisible(m_speedPanel, !night && !m_landscape);
  SetVisible(m_landscapeSpeedPanel, !night && m_landscape);
}

// m_infoMode picks the content of the day display: 0 shows the distance row, 1 the second name
// alone, 2 both names, and another value none of them. At night the whole group is hidden, with
// the Bluetooth icon, whose own state survives in m_bluetoothIconShown.
void NavigationPage::ShowInfoDisplay() {
  const bool day = !IsNightMode();
  SetVisible(m_bluetoothIcon, day && m_bluetoothIconShown);
  const bool distance = day && m_infoMode == 0;
  for (UIComponentText* text : {m_distanceLabel, m_distanceValue, m_distanceUnit}) SetVisible(text, distance);
  SetVisible(m_firstName, day && m_infoMode == 2);
  SetVisible(m_secondName, day && (m_infoMode == 1 || m_infoMode == 2));
}

void NavigationPage::LayoutRecordControls() {
  if (m_statusText == nullptr) return;
  const NavigationLayout& l = *m_layout;
  const bool night = IsNightMode();
  const int32_t width = PageWidthPixels();
  const NavigationLayout::Point buttons = (night ? l.nightRecordButtons : l.dayRecordButtons).Of(m_landscape);
  Place(m_startButton, buttons.X(width), buttons.y);
  Place(m_stopButton, buttons.X(width), buttons.y);
  const NavigationLayout::Point status = (night ? l.nightStatus : l.dayStatus).Of(m_landscape);
  const int32_t statusWidth = (night ? l.nightStatusWidth : l.dayStatusWidth).Of(m_landscape);
  // The alignment decides what the status point means: at night the top centre of the text, by day
  // the middle of its left edge, so that by day one, two or three lines stay centred on the same
  // height.
  if (night) {
    m_statusText->SetAlignment(kCentreTop);
    m_statusText->SetTextAlignment(UIComponentText::kAlignTextCenter);
  } else {
    m_statusText->SetAlignment(kLeftMiddle);
    m_statusText->SetTextAlignment(UIComponentText::kAlignTextLeft);
  }
  m_statusText->SetSize(Px(statusWidth), Px(l.statusTextHeight * static_cast<int32_t>(kStatusLines)));
  Place(m_statusText, status.X(width), status.y);
  // Laid out again at the new width; the height follows the lines.
  m_statusText->FitToText();
  FitStatusFont();
}

// ---- layout ----

void NavigationPage::LayoutDistanceRow() {
  if (m_distanceLabel == nullptr || m_distanceValue == nullptr || m_distanceUnit == nullptr) return;
  const NavigationLayout& l = *m_layout;
  // The row is packed from the left by measured widths. With gaps of 10, 5 and 4, a label 60 wide
  // and a value 40 wide, the label goes to 10, the value to 75 and the unit to 119. A changed text
  // or font in the row therefore needs this layout again.
  const int32_t first = l.distanceFirstGap.Of(m_landscape);
  const int32_t labelWidth = Pixels(m_distanceLabel->GetTextWidth());
  const int32_t valueX = first + labelWidth + l.distanceGap2.Of(m_landscape);
  const int32_t unitX = valueX + Pixels(m_distanceValue->GetTextWidth()) + l.distanceGap3.Of(m_landscape);
  Place(m_distanceLabel, first, l.distanceUnitY.Of(m_landscape));
  Place(m_distanceValue, valueX, l.distanceValueY.Of(m_landscape));
  Place(m_distanceUnit, unitX, l.distanceUnitY.Of(m_landscape));
}

void NavigationPage::LayoutSpeedRow() {
  if (m_daySpeedInteger == nullptr || m_nightSpeedInteger == nullptr) return;
  const NavigationLayout& l = *m_layout;
  const int32_t width = PageWidthPixels();
  // Day: the pair centred on x, the unit centred under it.
  const int32_t dayX = l.daySpeedCentre.Of(m_landscape).X(width);
  const int32_t dayInteger = Pixels(m_daySpeedInteger->GetTextWidth());
  const int32_t dayTenths = Pixels(m_daySpeedTenths->GetTextWidth());
  // With a centre of 200, a whole part 60 wide and tenths 20 wide, the pair starts at 160 and the
  // tenths at 220, right behind the point. The centre stays put while the digits change.
  Place(m_daySpeedInteger, dayX - (dayInteger + dayTenths) / 2, l.daySpeedIntegerY.Of(m_landscape));
  Place(m_daySpeedTenths, dayX + (dayInteger - dayTenths) / 2, l.daySpeedTenthsY.Of(m_landscape));
  Place(m_daySpeedUnit, dayX, l.daySpeedUnitY.Of(m_landscape));
  // Night: integer, tenths, a gap and the unit in one row centred on x.
  const int32_t nightX = l.nightSpeedCentre.Of(m_landscape).X(width);
  const int32_t nightInteger = Pixels(m_nightSpeedInteger->GetTextWidth());
  const int32_t nightTenths = Pixels(m_nightSpeedTenths->GetTextWidth());
  const int32_t nightUnit = Pixels(m_nightSpeedUnit->GetTextWidth());
  // With a centre of 400, widths of 100, 40 and 60 and a gap of 10, the row is 210 wide: it starts
  // at 295, the tenths at 395 and the unit at 445.
  const int32_t left = nightX - (nightInteger + nightTenths + nightUnit + l.nightUnitGap) / 2;
  Place(m_nightSpeedInteger, left, l.nightSpeedIntegerY.Of(m_landscape));
  Place(m_nightSpeedTenths, left + nightInteger, l.nightSpeedTenthsY.Of(m_landscape));
  Place(m_nightSpeedUnit, left + nightInteger + nightTenths + l.nightUnitGap, l.nightSpeedUnitY.Of(m_landscape));
}

// Works from the fixed rest position, not from where the label is now, so repeated calls with the
// same state do not add up.
void NavigationPage::PlaceLabel(UIComponentText* label, bool pressed) {
  if (label == nullptr) return;
  const NavigationLayout& l = *m_layout;
  const int32_t dx = pressed ? l.buttonLabelPressOffset.x : 0;
  const int32_t dy = pressed ? l.buttonLabelPressOffset.y : 0;
  Place(label, l.buttonLabelRest.x + dx, l.buttonLabelRest.y + dy);
}

void NavigationPage::OnOrientationChanged(bool landscape) {
  // Stored before anything else, because PageWidthPixels, the Show methods and the row layouts
  // read m_landscape and not the argument.
  m_landscape = landscape;
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  SetPosition(BaseX(), BaseY(), 0);
  // A page whose construction stopped early still gets its size and position, and the base class
  // is told. The code below uses several widgets without a null check, so it must not be reached.
  if (!m_complete) {
    OverlayPage::OnOrientationChanged(landscape);
    return;
  }
  const NavigationLayout& l = *m_layout;
  const int32_t width = PageWidthPixels();
  auto at = [&](MxpUINode* node, const NavigationLayout::Pair<NavigationLayout::Point>& point) {
    const NavigationLayout::Point& p = point.Of(landscape);
    Place(node, p.X(width), p.y);
  };
  auto font = [&](UIComponentText* text, const NavigationLayout::Pair<NavigationLayout::Font>& f, bool bold) {
    const NavigationLayout::Font& of = f.Of(landscape);
    text->SetFont(Px(of.height), L"", bold, false, false, false);
    text->SetSize(Px(of.boxWidth), Px(of.height));
  };
  font(m_elapsedText, l.elapsedFont, true);
  for (UIComponentText* name : {m_firstName, m_secondName}) font(name, l.nameFont, false);
  font(m_distanceLabel, l.distanceLabelFont, false);
  font(m_distanceUnit, l.distanceLabelFont, false);
  font(m_distanceValue, l.distanceValueFont, true);
  // The font helper has just given these three a fixed box; they are fitted again here, before
  // LayoutDistanceRow reads their widths.
  for (UIComponentText* text : {m_distanceLabel, m_distanceValue, m_distanceUnit}) text->FitToText();

  at(m_elapsedText, l.elapsed);
  const NavigationLayout::Font& clockFont = l.clockFont.Of(landscape);
  m_clock->SetFont(Px(clockFont.height), L"", true, false);
  m_clock->SetSize(Px(clockFont.boxWidth), Px(clockFont.height));
  const NavigationLayout::Point& clock = l.clockRightTop.Of(landscape);
  // The table gives the clock's right edge: with the edge at 780 and a box of 120 the clock starts
  // at 660.
  Place(m_clock, clock.X(width) - clockFont.boxWidth, clock.y);
  at(m_firstName, l.firstName);
  at(m_secondName, l.secondName);
  at(m_bluetoothIcon, l.bluetoothIcon);

  const MxpFixed scale = l.buttonScale.Of(landscape);
  m_navigationButton->SetScale(scale);
  m_historyButton->SetScale(scale);
  at(m_navigationButton, l.navigationButton);
  at(m_historyButton, l.historyButton);
  // Both panels and both backgrounds are placed, hidden or not, so that the end of a night can
  // show the right ones without moving them.
  at(m_speedPanel, l.speedPanel);
  at(m_landscapeSpeedPanel, l.speedPanel);
  at(m_portraitBackground, l.background);
  at(m_landscapeBackground, l.background);

  // The average has two arrangements: centred, where the points are the top centres of label and
  // value, or, in landscape with a table that asks for it, side by side, where they are the
  // middles of the left edges. A table's points must suit its arrangement.
  const uint32_t averageAlignment = landscape && l.averageSideBySideInLandscape ? kLeftMiddle : kCentreTop;
  for (UIComponentText* text : {m_averageLabel, m_averageValue}) {
    text->SetAlignment(averageAlignment);
    text->SetTextAlignment(averageAlignment == kCentreTop ? UIComponentText::kAlignTextCenter
                                                          : UIComponentText::kAlignTextLeft);
  }
  at(m_averageLabel, l.averageLabel);
  at(m_averageValue, l.averageValue);

  // The rows come after the fonts, as they are built from measured text widths. The Show calls
  // then switch to the images of the new orientation, and the record controls take their place for
  // it.
  LayoutDistanceRow();
  LayoutSpeedRow();
  ShowBackground();
  ShowSpeedBackground();
  LayoutRecordControls();
  OverlayPage::OnOrientationChanged(landscape);
}

// ---- page switches ----

int NavigationPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  // The page being left decides the case. From this page it is a way out: a fade for the settings,
  // a slide to the left for anything else. Otherwise it is a way in: a late fade when coming back
  // from a dialog or the settings, else a slide from the left.
  if (fromId == L"navigation") return toId == L"settings" ? kFadeOut : kSlideOutLeft;
  return IsDialogOrSettings(fromId) ? kFadeInLate : kSlideInFromLeft;
}

void NavigationPage::Activate(PageParameters&) {
  UIPageManager* pages = Pages();
  // Here the other page is the manager's previous one; Deactivate asks for the current one
  // instead. Without a page manager it is null in both.
  PrepareTransition(pages != nullptr ? pages->GetPreviousPage() : nullptr, this);
  // A dialog or the settings page over this page leaves it standing.
  EnterWithTransition();
  // 0 stands for a page that has not been shown yet, so a tick count that happens to be 0 is
  // stored as 1. Later activations keep the first value.
  if (m_firstShownTick == 0) m_firstShownTick = std::max<uint32_t>(1, plat::Clock::Get().TickCount());
  // Pointer events are heard from here until Deactivate takes the listener off again;
  // OnPointerEvent uses them to end night mode.
  if (MxpUIInputManager* input = Input()) input->AddListener(this, MxpUIInputManager::kMaskPointer);
}

void NavigationPage::Deactivate() {
  UIPageManager* pages = Pages();
  PrepareTransition(this, pages != nullptr ? pages->GetCurrentPage() : nullptr);
  LeaveWithTransition();
  if (MxpUIInputManager* input = Input()) input->RemoveListener(this);
}

void NavigationPage::SetPageWidgetsAlpha(MxpFixed alpha) {
  // Both backgrounds: the screen may turn during the slide, and the one of
  // the other orientation then shows with the alpha it was left at.
  SetAlphaOf(m_portraitBackground, alpha);
  SetAlphaOf(m_landscapeBackground, alpha);
  for (UIComponentText* text : {m_navigationLabel, m_historyLabel, m_daySpeedInteger, m_daySpeedTenths,
                                m_daySpeedUnit, m_averageValue, m_averageLabel, m_statusText}) {
    SetAlphaOf(text, alpha);
  }
}

// Phase 1 also settles what is visible, phase 2 ends at full alpha, and the other phases just
// follow the slide. An incomplete page skips its own part, but the base class still gets the step.
void NavigationPage::OnShowTransitionStep(int phase, MxpUIEffect* effect) {
  if (m_complete) {
    if (phase == 1) {
      // The widget set of the night state in force (the display's own
      // children are faded by the overlay page).
      RefreshDisplayBackground();
      // The last step of a hide cleared this flag on the status text and the labels, so a page
      // that comes back has to set it again.
      SetVisible(m_statusText, true);
      SetVisible(m_navigationLabel, !IsNightMode());
      SetVisible(m_historyLabel, !IsNightMode());
    }
    // Phase 2 takes exactly 1.0 and not the effect's value, so an effect that stopped short cannot
    // leave the widgets half transparent.
    SetPageWidgetsAlpha(phase == 2 ? kMxpFixedOne : SlideProgress(effect));
  }
  OverlayPage::OnShowTransitionStep(phase, effect);
}

void NavigationPage::OnHideTransitionStep(int phase, MxpUIEffect* effect) {
  if (m_complete) {
    // The mirror of the show: a slide at 0.25 leaves the widgets at an alpha of 0.75.
    if (phase == 0) SetPageWidgetsAlpha(kMxpFixedOne - SlideProgress(effect));
    if (phase == 2) {
      SetVisible(GetBackground(m_landscape), false);
      for (MxpUINode* node :
           {static_cast<MxpUINode*>(m_elapsedText), static_cast<MxpUINode*>(m_clock),
            static_cast<MxpUINode*>(m_distanceLabel), static_cast<MxpUINode*>(m_distanceValue),
            static_cast<MxpUINode*>(m_distanceUnit), static_cast<MxpUINode*>(m_firstName),
            static_cast<MxpUINode*>(m_secondName), static_cast<MxpUINode*>(m_bluetoothIcon),
            static_cast<MxpUINode*>(m_navigationLabel), static_cast<MxpUINode*>(m_historyLabel),
            static_cast<MxpUINode*>(m_daySpeedInteger), static_cast<MxpUINode*>(m_daySpeedTenths),
            static_cast<MxpUINode*>(m_daySpeedUnit), static_cast<MxpUINode*>(m_averageValue),
            static_cast<MxpUINode*>(m_averageLabel), static_cast<MxpUINode*>(m_statusText)}) {
        SetVisible(node, false);
      }
      // Full alpha is put back after the widgets are hidden; done before, they could flash up at
      // the end of the fade. Code that later shows one of them without a transition then finds it
      // opaque.
      SetPageWidgetsAlpha(kMxpFixedOne);
    }
  }
  OverlayPage::OnHideTransitionStep(phase, effect);
}

// ---- input ----

void NavigationPage::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t, bool* handled) {
  if (handled == nullptr || *handled || point == nullptr) return;
  // By day, outside the page, and for anything but a press, the event passes on unhandled, so taps
  // in day mode reach the buttons as usual.
  if (!IsNightMode() || type != MxpUIInputManager::kPointerPress || !HitTest(point)) return;
  // The record button keeps working at night: a press on it is left unhandled for the button
  // itself. The flag is tested too, so that a hidden button does not hold back the tap.
  for (MxpUIComponentButton* button : {m_startButton, m_stopButton}) {
    if (button != nullptr && button->HasFlag(kFlagVisible) && button->HitTest(point)) return;
  }
  // The press is marked as handled even when there is no manager to ask, so a tap at night has the
  // same effect on later listeners either way.
  NightModeManager* nightMode =
      VelaApplication::HasInstance() ? VelaApplication::GetInstance()->GetNightModeManager() : nullptr;
  if (nightMode != nullptr) nightMode->ForceDayMode();
  *handled = true;
}

void NavigationPage::OnButtonDown(MxpUIComponent* button) {
  // Moves the label along with the pressed picture, and OnButtonUp puts it back; the record
  // buttons have no label and match neither test.
  if (button == m_navigationButton) PlaceLabel(m_navigationLabel, true);
  if (button == m_historyButton) PlaceLabel(m_historyLabel, true);
}

void NavigationPage::OnButtonUp(MxpUIComponent* button) {
  if (button == m_navigationButton) PlaceLabel(m_navigationLabel, false);
  if (button == m_historyButton) PlaceLabel(m_historyLabel, false);
}

// Returns 1 when the shell opened the navigator's path, and 0 without settings, without a
// navigator or after a failed start. Finding no navigator is logged as information, a failed start
// as an error.
int NavigationPage::LaunchNavigator() {
  if (!VelaSettings::HasInstance()) return 0;
  const NavigatorInfo navigator = VelaSettings::GetInstance()->GetDefaultNavigator();
  if (navigator.kind == NavigatorInfo::kKindNone) {
    MXP_LOG_INFO("Maps: no map application found to start (looked for %s)\n", VelaSettings::NavigatorPlaces().c_str());
    return 0;
  }
  if (!plat::ShellService::Get().Open(navigator.path)) {
    MXP_LOG_ERROR("Can not launch app\n");
    return 0;
  }
  return 1;
}
