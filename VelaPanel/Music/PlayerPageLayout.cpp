// The player page's widgets, their places in portrait and landscape on both
// screen sets, the display modes (the artist pair and the playlist pair
// cross-fading every five seconds) and the night display.
#include <initializer_list>
#include <new>

#include "Platform/Core/Clock.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffect.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUILogic.h"
#include "VelaPanel/Music/PlayerPage.h"
#include "VelaPanel/Music/TimeSlider.h"
#include "VelaPanel/Music/VolumeSlider.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {

// The layout tables hold whole pixels, while the setters called here take fixed point. Each number
// is converted once, at the call: sums such as box.x + dx are made in pixels first, and a value
// already in fixed point must not pass through here again.
constexpr MxpFixed F(int32_t v) { return MxpIntToFixed(v); }

// The display's text colours (0xRRGGBB) and the light shadow one pixel down
// and right of the day texts (0x00BBGGRR, as the text takes it).
constexpr uint32_t kDayText = 0x285131;
constexpr uint32_t kTimeText = 0x357035;
constexpr uint32_t kNightText = 0x5E8161;
constexpr uint32_t kTextShadow = 0xCEF0D2;  // RGB 0xD2F0CE

// Icons stand centred on their x, from their y down.
constexpr uint32_t kIconAlignment = MxpUINode::kAlignHCenter | MxpUINode::kAlignTop;
constexpr uint32_t kTopLeft = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
// Used for the total time alone: its x is the right edge of the label, not the left. In the wide
// portrait table 462 lies 18 before the end of the 480 wide bar, as the elapsed time starts 18
// after its beginning.
constexpr uint32_t kTopRight = MxpUINode::kAlignRight | MxpUINode::kAlignTop;

}  // namespace

// clang-format off
const PlayerPage::Layout PlayerPage::kWvgaLayout = {
    // portrait
    {{36, 14}, {36, 68}, {36, 30}, {36, 104}, {70, 14}, {70, 68}, {70, 24}, {70, 98}, {18, 125}, {462, 125},
     {0, 119, 480, 4}, {240, 469}, {12, 194}, {320, 194}, {118, 199},
     {14, 312, 140, 136}, {154, 312, 170, 136}, {324, 312, 150, 136}},
    // landscape
    {{55, 5}, {55, 50}, {109, 21}, {109, 76}, {89, 5}, {89, 50}, {143, 15}, {143, 70}, {32, 97}, {519, 97},
     {23, 96, 506, 4}, {550, 188}, {19, 146}, {386, 146}, {125, 149},
     {21, 244, 174, 132}, {195, 244, 170, 132}, {365, 244, 174, 132}},
    {54, -48},
    {{0, 0}, {20, 0}, {0, 0}, {74, 0}},
    {2, 2},
    400, 42, 42,
    200, 42, 42,
};

// The 320 x 240 set: the displays are 240 x 66 (portrait), 212 x 71 and
// 206 x 86 (landscape day and night), the pages 240 x 212 and 263 x 188.
// In portrait the rows are stacked without gaps (shuffle, transport,
// volume) so that the volume bar stays above the tab bar; in landscape the
// transport row leaves room for the upright volume bar.
const PlayerPage::Layout PlayerPage::kQvgaLayout = {
    // portrait
    {{18, 4}, {18, 26}, {18, 12}, {18, 38}, {35, 3}, {35, 25}, {35, 10}, {35, 36}, {9, 52}, {231, 52},
     {0, 50, 240, 2}, {120, 169}, {6, 67}, {160, 67}, {59, 69},
     {7, 116, 70, 53}, {77, 116, 85, 53}, {162, 116, 75, 53}},
    // landscape
    {{22, 4}, {22, 25}, {45, 10}, {45, 38}, {36, 3}, {36, 24}, {57, 9}, {57, 37}, {13, 49}, {217, 49},
     {10, 46, 208, 2}, {217, 94}, {5, 72}, {140, 72}, {58, 74},
     {8, 122, 66, 53}, {74, 122, 76, 53}, {150, 122, 66, 53}},
    {21, -24},
    {{0, 0}, {8, 0}, {0, 0}, {29, 0}},
    {1, 1},
    180, 20, 18,
    100, 14, 13,
};
// clang-format on

// ---- building ----

MxpUIComponentImage* PlayerPage::CreateImage(const wchar_t* name, uint32_t alignment, bool onDisplay) {
  // The descriptor names no width or height for an image, unlike the one for a label. A failed
  // creation is logged and returned as null; the Initialize methods go on with the other widgets
  // and report the gap at their end.
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = alignment;
  descriptor.textureNames = {m_screenSet.GetImagePath(name)};
  auto* image = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (image == nullptr) {
    MXP_LOG_ERROR("Failed to create the image %ls\n", name);
    return nullptr;
  }
  image->SetLayer(kWidgetLayer);
  // Decides whose coordinates the widget's place in the layout tables counts from: the display
  // node's for icons, the page's for the shuffle lamps, which stand by a button outside the
  // display.
  if (onDisplay) {
    AddToDisplayNode(image);
  } else {
    AddChild(image);
  }
  return image;
}

// Width, height and font size come in whole pixels from the layout table. Every label made here
// goes into the display node, so its position is relative to the display and not to the page.
UIComponentText* PlayerPage::CreateLabel(int32_t width, int32_t height, uint32_t alignment, int32_t font,
                                         uint32_t colour, bool shadow) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.width = F(width);
  descriptor.height = F(height);
  descriptor.alignment = alignment;
  auto* label = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  if (label == nullptr) {
    MXP_LOG_ERROR("Failed to create a player label\n");
    return nullptr;
  }
  label->SetFont(F(font), L"", false, false, false, false);
  label->SetColorRGB(colour);
  if (shadow) {
    label->SetShadowColor(kTextShadow);
    label->SetShadowOffset(F(1), F(1));
  }
  label->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  // Two alignments are at work: the descriptor's puts the box's right edge on its x, this one puts
  // the text at the right of the box. With a 200 wide box at x 462 the box spans 262 to 462, and
  // without this line a short time would start at 262 instead of ending at 462.
  if ((alignment & kAlignRight) != 0) label->SetTextAlignment(UIComponentText::kAlignTextRight);
  label->SetLayer(kWidgetLayer);
  AddToDisplayNode(label);
  return label;
}

// The descriptor gets one set of textures and no size, as these two buttons look the same in both
// orientations; PlaceWidgets only moves them.
MxpUIComponentButton* PlayerPage::CreateMediumButton(const wchar_t* icon) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kTopLeft;
  // The slot decides what a texture is for: frame first, pressed frame second, icon sixth. The
  // empty names hold the places between them and can't be dropped.
  descriptor.textureNames = {m_screenSet.GetImagePath(L"button_medium.png"),
                             m_screenSet.GetImagePath(L"button_medium_down.png"),
                             L"",
                             L"",
                             L"",
                             m_screenSet.GetImagePath(icon)};
  auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (button == nullptr) return nullptr;
  button->SetListener(this);
  button->SetLayer(kWidgetLayer);
  AddFocusableChild(button);
  return button;
}

// Builds one button that serves both orientations. It starts with the portrait size;
// LayoutTransportButtons later gives it the box of the current orientation, so the frames named
// here must be made for the same boxes as that method uses.
MxpUIComponentButton* PlayerPage::CreateTransportButton(const wchar_t* frame, const wchar_t* pressed,
                                                        const Box& portrait, const Box& landscape,
                                                        const wchar_t* icon) {
  const std::wstring iconPath = m_screenSet.GetImagePath(icon);
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kTopLeft;
  descriptor.width = F(portrait.width);
  descriptor.height = F(portrait.height);
  // Two sets of textures in one list, the landscape set seven places after the portrait one: frame
  // at 0 and 7, pressed frame at 1 and 8, icon at 5 and 12. Only the frames depend on the box
  // size; both sets share the icon's path.
  descriptor.textureNames = {StretchTemplateName(frame, portrait.width, portrait.height),
                             StretchTemplateName(pressed, portrait.width, portrait.height),
                             L"",
                             L"",
                             L"",
                             iconPath,
                             L"",
                             StretchTemplateName(frame, landscape.width, landscape.height),
                             StretchTemplateName(pressed, landscape.width, landscape.height),
                             L"",
                             L"",
                             L"",
                             iconPath};
  auto* button = CreateShellComponentAs<MxpUIComponentButton>(&descriptor, false);
  if (button == nullptr) return nullptr;
  button->SetListener(this);
  button->SetLayer(kWidgetLayer);
  AddFocusableChild(button);
  return button;
}

// Creates the day and the night widgets together, so a change of display only shows and hides
// them. Nothing stops at a failure: each member is set or null, and the result is true only when
// all eleven exist. The methods that place or fade these widgets therefore test the pointers
// again.
bool PlayerPage::InitializeDisplay() {
  const Layout& l = *m_layout;
  m_artistIcon = CreateImage(L"icon_artist.png", kIconAlignment, true);
  m_trackIcon = CreateImage(L"icon_track.png", kIconAlignment, true);
  m_playlistIcon = CreateImage(L"icon_playlist.png", kIconAlignment, true);
  m_nightArtistIcon = CreateImage(L"night_artist.png", kIconAlignment, true);
  m_nightTrackIcon = CreateImage(L"night_track.png", kIconAlignment, true);
  m_artistLabel = CreateLabel(l.labelWidth, l.labelHeight, kTopLeft, l.labelFont, kDayText, true);
  m_titleLabel = CreateLabel(l.labelWidth, l.labelHeight, kTopLeft, l.labelFont, kDayText, true);
  m_playlistLabel = CreateLabel(l.labelWidth, l.labelHeight, kTopLeft, l.labelFont, kDayText, true);
  m_trackNumberLabel = CreateLabel(l.labelWidth, l.labelHeight, kTopLeft, l.labelFont, kDayText, true);
  // The night texts go without the shadow, whose light colour is meant for the day texts.
  m_nightArtistLabel = CreateLabel(l.labelWidth, l.labelHeight, kTopLeft, l.labelFont, kNightText, false);
  m_nightTitleLabel = CreateLabel(l.labelWidth, l.labelHeight, kTopLeft, l.labelFont, kNightText, false);
  return m_artistIcon != nullptr && m_trackIcon != nullptr && m_playlistIcon != nullptr &&
         m_nightArtistIcon != nullptr && m_nightTrackIcon != nullptr && m_artistLabel != nullptr &&
         m_titleLabel != nullptr && m_playlistLabel != nullptr && m_trackNumberLabel != nullptr &&
         m_nightArtistLabel != nullptr && m_nightTitleLabel != nullptr;
}

bool PlayerPage::InitializeMediumButtons() {
  m_lampOn = CreateImage(L"green_led_on.png", kTopLeft, false);
  m_lampOff = CreateImage(L"green_led_off.png", kTopLeft, false);
  // Both lamps start hidden; UpdateShuffleLamps picks the one to show from the shuffle state and
  // the night mode.
  SetShown(m_lampOn, false);
  SetShown(m_lampOff, false);
  m_shuffleButton = CreateMediumButton(L"shuf.png");
  m_playlistButton = CreateMediumButton(L"playlist.png");
  return m_lampOn != nullptr && m_lampOff != nullptr && m_shuffleButton != nullptr && m_playlistButton != nullptr;
}

// The transport buttons take both orientations' boxes at creation, because their stretched frames
// are named by size.
bool PlayerPage::InitializeLargeButtons() {
  const Placement& p = m_layout->portrait;
  const Placement& l = m_layout->landscape;
  m_rewindButton = CreateTransportButton(L"Button_player_l_default", L"Button_player_l_pressed", p.rewindButton,
                                         l.rewindButton, L"rwd.png");
  m_playButton = CreateTransportButton(L"Button_player_m_default", L"Button_player_m_pressed", p.playButton,
                                       l.playButton, L"play.png");
  // Pause has the same box and frames as play and differs in its icon alone. The two lie on one
  // spot, so they are meant to be shown in turn, and pause starts hidden.
  m_pauseButton = CreateTransportButton(L"Button_player_m_default", L"Button_player_m_pressed", p.playButton,
                                        l.playButton, L"pause.png");
  m_forwardButton = CreateTransportButton(L"Button_player_r_default", L"Button_player_r_pressed",
                                          p.forwardButton, l.forwardButton, L"fwd.png");
  SetShown(m_pauseButton, false);
  return m_rewindButton != nullptr && m_playButton != nullptr && m_pauseButton != nullptr &&
         m_forwardButton != nullptr;
}

// The time row belongs to the display node, like the labels, and its parts are hidden at night by
// RefreshDisplayBackground.
bool PlayerPage::InitializeIndicator() {
  const Layout& l = *m_layout;
  m_elapsedLabel = CreateLabel(l.timeLabelWidth, l.timeLabelHeight, kTopLeft, l.timeFont, kTimeText, true);
  // A few characters once a second, drawn at once: the new time shows in
  // the frame that moves the bar, not in one of its own after the worker.
  if (m_elapsedLabel != nullptr) m_elapsedLabel->SetRenderInBackground(false);
  m_totalLabel = CreateLabel(l.timeLabelWidth, l.timeLabelHeight, kTopRight, l.timeFont, kTimeText, true);
  m_timeSlider = new (std::nothrow) TimeSlider(m_engine);
  // The allocation gives null instead of throwing, so the slider is set up only if it exists; the
  // labels are kept either way and the result tells the caller that something is missing.
  if (m_timeSlider != nullptr) {
    m_timeSlider->SetAlignment(kTopLeft);
    m_timeSlider->SetLayer(kWidgetLayer);
    AddToDisplayNode(m_timeSlider);
  }
  return m_elapsedLabel != nullptr && m_totalLabel != nullptr && m_timeSlider != nullptr;
}

// Unlike the time bar, this slider takes input: it goes on the page itself as a focusable child
// and reports to the page as its listener.
bool PlayerPage::InitializeVolumeSlider() {
  m_volumeSlider = new (std::nothrow) VolumeSlider(m_engine);
  if (m_volumeSlider == nullptr) return false;
  m_volumeSlider->SetLayer(kWidgetLayer);
  m_volumeSlider->SetListener(this);
  AddFocusableChild(m_volumeSlider);
  return true;
}

// ---- layout ----

void PlayerPage::OnOrientationChanged(bool landscape) {
  // Stored first, because LayoutTransportButtons and PlaceShuffleLamps read the member, whereas
  // PlaceWidgets is given the orientation. Set later, they would lay out for the orientation just
  // left.
  m_landscape = landscape;
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  PlaceWidgets(landscape);
  LayoutTransportButtons();
  PlaceShuffleLamps();
  SetPosition(landscape ? m_landscapeX : m_portraitX, landscape ? m_landscapeY : m_portraitY, 0);
  OverlayPage::OnOrientationChanged(landscape);
}

// Places what depends on the orientation alone. The transport buttons also depend on the night
// mode and the lamps on the pressed state, so they have methods of their own, which can run
// without a turn of the screen.
void PlayerPage::PlaceWidgets(bool landscape) {
  const Placement& p = landscape ? m_layout->landscape : m_layout->portrait;
  auto place = [](MxpUINode* node, const Point& at) {
    if (node != nullptr) node->SetPosition(F(at.x), F(at.y), 0);
  };
  place(m_artistIcon, p.artistIcon);
  // The playlist pair has no places of its own: icon and label lie exactly on the artist's, and
  // the track number on the title. Only their alpha tells them apart, which is what lets the pairs
  // cross-fade in place.
  place(m_playlistIcon, p.artistIcon);
  place(m_trackIcon, p.trackIcon);
  place(m_nightArtistIcon, p.nightArtistIcon);
  place(m_nightTrackIcon, p.nightTrackIcon);
  place(m_artistLabel, p.artistLabel);
  place(m_playlistLabel, p.artistLabel);
  place(m_titleLabel, p.titleLabel);
  place(m_trackNumberLabel, p.titleLabel);
  place(m_nightArtistLabel, p.nightArtistLabel);
  place(m_nightTitleLabel, p.nightTitleLabel);
  place(m_elapsedLabel, p.elapsedLabel);
  place(m_totalLabel, p.totalLabel);
  if (m_timeSlider != nullptr) {
    // The cast makes the compiler look for SetPosition in the node class, so a function of that
    // name declared in the slider's own class can't hide it. A virtual override would still run.
    static_cast<MxpUINode*>(m_timeSlider)->SetPosition(F(p.timeSlider.x), F(p.timeSlider.y), 0);
    // The bar's length changes with the orientation, 480 in portrait and 506 in landscape on the
    // wide set, so it needs a size as well as a place.
    m_timeSlider->SetSize(F(p.timeSlider.width), F(p.timeSlider.height));
  }
  place(m_volumeSlider, p.volumeSlider);
  place(m_shuffleButton, p.shuffleButton);
  place(m_playlistButton, p.playlistButton);
}

// Run after a turn and after a change of night mode, since either can move the buttons. The shift
// is added to the table's values and not to the current position, so repeated calls don't add up.
void PlayerPage::LayoutTransportButtons() {
  const Placement& p = m_landscape ? m_layout->landscape : m_layout->portrait;
  // Only the landscape night display moves the buttons. On the wide set the shift is 54, -48: play
  // goes from 195, 244 to 249, 196. In portrait they stay where they are by day.
  const bool shift = m_landscape && IsNightMode();
  const int32_t dx = shift ? m_layout->nightShift.x : 0;
  const int32_t dy = shift ? m_layout->nightShift.y : 0;
  auto place = [dx, dy](MxpUIComponentButton* button, const Box& box) {
    if (button == nullptr) return;
    button->SetSize(F(box.width), F(box.height));
    button->SetPosition(F(box.x + dx), F(box.y + dy), 0);
  };
  place(m_rewindButton, p.rewindButton);
  place(m_playButton, p.playButton);
  place(m_pauseButton, p.playButton);
  place(m_forwardButton, p.forwardButton);
}

// The lamps are children of the page, not of the shuffle button, so they don't follow its pressed
// look by themselves. While m_lampsPressed is set they are offset by hand: on the wide portrait
// layout from 118, 199 to 120, 201.
void PlayerPage::PlaceShuffleLamps() {
  const Placement& p = m_landscape ? m_layout->landscape : m_layout->portrait;
  const int32_t dx = m_lampsPressed ? m_layout->lampPressOffset.x : 0;
  const int32_t dy = m_lampsPressed ? m_layout->lampPressOffset.y : 0;
  for (MxpUIComponentImage* lamp : {m_lampOn, m_lampOff}) {
    if (lamp != nullptr) lamp->SetPosition(F(p.shuffleLamps.x + dx), F(p.shuffleLamps.y + dy), 0);
  }
}

// ---- night display ----

void PlayerPage::RefreshDisplayBackground() {
  // At night the transport buttons are the only controls left out of this hiding, which fits
  // OnPointerEvent: a tap on them is left to them, and one elsewhere on the page returns to day.
  const bool night = IsNightMode();
  // The element type is spelled out because the pointers are of different classes, from which a
  // plain braced list could not deduce one type.
  for (MxpUINode* node : std::initializer_list<MxpUINode*>{m_shuffleButton, m_playlistButton, m_elapsedLabel,
                                                           m_totalLabel, m_timeSlider, m_volumeSlider}) {
    SetShown(node, !night);
  }
  UpdateIconSet();
  UpdateShuffleLamps();
  LayoutTransportButtons();
  OverlayPage::RefreshDisplayBackground();
}

// Visibility chooses between day and night, alpha between the artist and the playlist pair. All
// day widgets are therefore shown together here, and the faded pair stays unseen through its alpha
// of 0.
void PlayerPage::UpdateIconSet() {
  const bool night = IsNightMode();
  for (MxpUINode* node : std::initializer_list<MxpUINode*>{m_artistIcon, m_trackIcon, m_playlistIcon, m_artistLabel,
                                                           m_titleLabel, m_playlistLabel, m_trackNumberLabel}) {
    SetShown(node, !night);
  }
  for (MxpUINode* node : std::initializer_list<MxpUINode*>{m_nightArtistIcon, m_nightTrackIcon, m_nightArtistLabel,
                                                           m_nightTitleLabel}) {
    SetShown(node, night);
  }
}

// By day exactly one lamp shows, at night neither. Must run again whenever m_shuffle or the night
// mode changes.
void PlayerPage::UpdateShuffleLamps() {
  const bool night = IsNightMode();
  SetShown(m_lampOn, !night && m_shuffle);
  SetShown(m_lampOff, !night && !m_shuffle);
}

// ---- display modes ----

void PlayerPage::SetDisplayMode(int32_t mode) {
  // The modes exist on the day display only. At night the call leaves the mode and a running fade
  // as they are.
  if (IsNightMode()) return;
  if (m_displayModeEffect != nullptr) {
    m_displayModeEffect->Stop();
    // With the pointer cleared, a later notice from the old fade no longer matches in
    // OnDisplayModeEffect and can't disturb the new one.
    m_displayModeEffect = nullptr;
  }
  if (mode != kModeArtist && mode != kModePlaylist) {
    MXP_LOG_ERROR("Invalid display mode\n");
    return;
  }
  // Set before the fade is created, because OnDisplayModeEffect reads it to know which pair is
  // coming in.
  m_displayMode = mode;
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEffectManager* effects = logic != nullptr ? logic->GetEffectManager() : nullptr;
  auto* callback =
      effects != nullptr ? new (std::nothrow) MxpUIEffectCallback<PlayerPage>(this, &PlayerPage::OnDisplayModeEffect)
                         : nullptr;
  MxpUIInterpolationEffect* effect = nullptr;
  // A null callback also covers a missing effect manager, since the callback is only allocated
  // when there is one. The test must stay first: it keeps effects from being used when null.
  if (callback == nullptr ||
      FAILED(effects->CreateInterpolationEffect(callback, 0, kMxpFixedOne, kDisplayFadeMs, 0,
                                                MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear, &effect))) {
    // No fade: the mode's pair shows at once.
    if (mode == kModeArtist) {
      SetGroupAlpha(kMxpFixedOne, 0);
    } else {
      SetGroupAlpha(0, kMxpFixedOne);
    }
    return;
  }
  m_displayModeEffect = effect;
}

void PlayerPage::OnDisplayModeEffect(int phase, MxpUIEffect* effect) {
  // Only the fade now held in m_displayModeEffect may set the alphas; notices from one that was
  // replaced end here.
  if (effect == nullptr || effect != m_displayModeEffect) return;
  // The first notice counts as 0 without asking the effect. After that the two alphas always add
  // up to one: in the artist mode a value of a quarter gives the artist pair a quarter and the
  // playlist pair three quarters.
  const MxpFixed shown = phase == IMxpUIEffectCallback::kEventStarted ? 0 : effect->GetValue();
  if (m_displayMode == kModeArtist) {
    SetGroupAlpha(shown, kMxpFixedOne - shown);
  } else {
    SetGroupAlpha(kMxpFixedOne - shown, shown);
  }
  if (phase == IMxpUIEffectCallback::kEventFinished) {
    m_displayModeEffect = nullptr;
    // A fade that took longer than its own time (slow frames) leaves the
    // pair it brought shown for the rest of the period all the same.
    const uint32_t shownSince = plat::Clock::Get().TickCount() - static_cast<uint32_t>(kDisplayFadeMs);
    // Only ever moves the time forward. Say the fade should take 1000 ms and the mode's time is
    // 10000: finished at 11600, shownSince is 10600 and becomes the new time; finished at 11000,
    // the difference is 0 and nothing changes. Comparing the signed difference keeps this right
    // when the tick counter wraps.
    if (static_cast<int32_t>(shownSince - m_displayModeTime) > 0) m_displayModeTime = shownSince;
  }
}

// All six widgets or none: if one is missing, no alpha is changed, so the pairs can't end up half
// switched.
void PlayerPage::SetGroupAlpha(MxpFixed artist, MxpFixed playlist) {
  if (m_artistIcon == nullptr || m_artistLabel == nullptr || m_titleLabel == nullptr || m_playlistIcon == nullptr ||
      m_playlistLabel == nullptr || m_trackNumberLabel == nullptr) {
    MXP_LOG_ERROR("Can't set player display mode\n");
    return;
  }
  m_artistIcon->SetAlpha(artist);
  m_artistLabel->SetAlpha(artist);
  m_titleLabel->SetAlpha(artist);
  m_playlistIcon->SetAlpha(playlist);
  m_playlistLabel->SetAlpha(playlist);
  m_trackNumberLabel->SetAlpha(playlist);
}

// Hides the pair that does not belong to the current mode and leaves the other pair's alpha alone.
// Each pointer is tested by itself, so here a missing widget doesn't keep the rest from being
// hidden, as it would in SetGroupAlpha.
void PlayerPage::HideGroupOfMode() {
  if (m_displayMode == kModeArtist) {
    for (MxpUIComponent* c : std::initializer_list<MxpUIComponent*>{m_playlistIcon, m_playlistLabel, m_trackNumberLabel}) {
      if (c != nullptr) c->SetAlpha(0);
    }
  } else {
    for (MxpUIComponent* c : std::initializer_list<MxpUIComponent*>{m_artistIcon, m_artistLabel, m_titleLabel}) {
      if (c != nullptr) c->SetAlpha(0);
    }
  }
}

void PlayerPage::OnShowTransitionStep(int phase, MxpUIEffect* effect) {
  // The cross-fade stands still while the page is brought in: paused before the base class handles
  // the start, resumed after it has handled the finish.
  if (phase == IMxpUIEffectCallback::kEventStarted && m_displayModeEffect != nullptr) m_displayModeEffect->Pause();
  OverlayPage::OnShowTransitionStep(phase, effect);
  if (phase == IMxpUIEffectCallback::kEventFinished && m_displayModeEffect != nullptr) m_displayModeEffect->Resume();
  // With no fade under way nothing else would set the pairs' alphas, so the resting pair is put
  // back to 0 after each step of the base class. During a fade this is skipped, as it would wipe
  // out the pair still fading away.
  if (m_displayModeEffect == nullptr) HideGroupOfMode();
}

// Pauses and resumes the fade as the show transition does, but doesn't hide the resting pair again
// after each step.
void PlayerPage::OnHideTransitionStep(int phase, MxpUIEffect* effect) {
  if (phase == IMxpUIEffectCallback::kEventStarted && m_displayModeEffect != nullptr) m_displayModeEffect->Pause();
  OverlayPage::OnHideTransitionStep(phase, effect);
  if (phase == IMxpUIEffectCallback::kEventFinished && m_displayModeEffect != nullptr) m_displayModeEffect->Resume();
}
