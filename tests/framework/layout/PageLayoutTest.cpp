// The pages of the whole application laid out in the panel the host gives
// them (the screen less its top bar and its menu bar), in each of the four
// screens: 480 x 800, 800 x 480, 320 x 240 and 320 x 240 turned upright.
// Rectangles are in panel pixels from the panel's top-left corner.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Gfx/PngCodec.h"
#include "Platform/Phone/SimulatedPhone.h"
#include "Source/Components/MxpUIComponent.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Contacts/ContactsCache.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/DriveLogListItem.h"
#include "VelaPanel/Car/DriveLogListPage.h"
#include "VelaPanel/Car/DriveLogObserverRegistry.h"
#include "VelaPanel/Car/DriveLogPage.h"
#include "VelaPanel/Car/LogfileHelper.h"
#include "VelaPanel/Car/NavigationPage.h"
#include "VelaPanel/Layout/ScreenLayout.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Music/PlayerPage.h"
#include "VelaPanel/Phone/ContactPage.h"
#include "VelaPanel/Phone/NumberListItem.h"
#include "VelaPanel/Phone/PhonebookPage.h"
#include "VelaPanel/Settings/SettingsBoxPage.h"
#include "VelaPanel/Settings/SettingsTriggers.h"
#include "VelaPanel/Shell/BottomTabBarPage.h"
#include "VelaPanel/Shell/OverlayPage.h"
#include "framework/drivelog/DriveLogTestSupport.h"
#include "framework/phone/PhoneTestSupport.h"
#include "framework/shell/ShellFixture.h"
#include "support/TestSupport.h"

namespace {

struct ScreenCase {
  const char* name;
  int width, height;  // as the device starts
  bool turned;        // turned upright after the start
};

void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

const ScreenCase kScreens[] = {
    {"Wvga480x800", 480, 800, false},
    {"Wvga800x480", 800, 480, false},
    {"Qvga320x240", 320, 240, false},
    {"Qvga240x320", 320, 240, true},
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Overlaps(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  bool Inside(const Rect& o, int slack) const {
    return left >= o.left - slack && top >= o.top - slack && right <= o.right + slack && bottom <= o.bottom + slack;
  }
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

// A contact's picture: a small PNG the build renders.
std::vector<uint8_t> PictureBytes() {
  std::ifstream in(std::string(VELA_BIN_DIR) + "/Resources/WVGA/icon_call.png", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PageLayoutTest : public ShellFixture, public testing::WithParamInterface<ScreenCase> {
 protected:
  static constexpr int32_t kLogId = 1700000000;
  static constexpr uint32_t kContactOid = 1;

  int ScreenWidth() const override { return GetParam().width; }
  int ScreenHeight() const override { return GetParam().height; }

  void SetUp() override {
    ShellFixture::SetUp();
    m_oldData = plat::Environment::DataFolder();
    plat::Environment::SetDataFolder(plat::Utf8ToWide(dir.Path()));
    DriveLogObserverRegistry::ResetForTesting();
    ContactsCache::ReleaseInstance();
    plat::ContactRecord ada = phonetest::Contact(kContactOid, L"Ada", L"Example");
    ada.mobileNumber = L"+1 555 0100";
    ada.homeNumber = L"555 0101";
    ada.workNumber = L"+1 555 0120";
    ada.picture = PictureBytes();
    ASSERT_FALSE(ada.picture.empty());
    contacts.contacts = {ada};
    phone.SetCallLogFile("");
    for (int i = 0; i < 8; ++i) {
      plat::CallLogRecord record;
      record.startTime = plat::FileTimeFromUnixMs(clock.UnixTimeMs() - (i + 1) * 60000);
      record.endTime = record.startTime;
      record.kind = static_cast<uint32_t>(i % 3);
      record.number = L"+1 555 0100";
      record.name = L"Ada Example";
      phone.AddCallRecord(record);
    }
    drivelogtest::WriteLog(dir.Path(), kLogId, 3, 48.137, 11.575, 0.01, 0.01);
    ASSERT_TRUE(LogfileHelper::WriteAddresses(kLogId, L"Main St 1", L"Harbour Rd 9"));
    WriteMap();
    ASSERT_TRUE(StartApplication(&app));
    pages = logic->getPageManager();
    Settle();
    if (GetParam().turned) {
      Rotate(false);
      Settle();
    }
  }
  void TearDown() override {
    StopApplication(app);
    ContactsCache::ReleaseInstance();
    DriveLogObserverRegistry::ResetForTesting();
    plat::Environment::SetDataFolder(m_oldData);
    ShellFixture::TearDown();
  }

  // The log's route map, as if downloaded before.
  void WriteMap() {
    const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(plat::EncodePng(2, 2, pixels, true, &png, &error)) << error;
    ASSERT_TRUE(plat::WriteFileAtomically(dir.Path() + "/logs/" + std::to_string(kLogId) + "/map.png", png.data(),
                                          png.size()));
  }

  bool Landscape() const { return GetParam().width > GetParam().height && !GetParam().turned; }
  bool Qvga() const { return GetParam().width == 320 || GetParam().height == 320; }
  // The panel: the screen as it stands less the host's two bars (18 and 34
  // pixels on a QVGA device, 52 each on a WVGA one).
  int PanelWidth() const { return Landscape() ? std::max(ScreenWidth(), ScreenHeight()) : std::min(ScreenWidth(), ScreenHeight()); }
  int PanelHeight() const {
    const int screen = Landscape() ? std::min(ScreenWidth(), ScreenHeight()) : std::max(ScreenWidth(), ScreenHeight());
    return screen - (Qvga() ? 18 + 34 : 52 + 52);
  }
  Rect Panel() const { return {0, 0, PanelWidth(), PanelHeight()}; }
  // The tab pages' area: the panel less the tab bar.
  Rect TabArea() const {
    const ScreenLayout& l = ScreenLayout::Get();
    if (Landscape()) return {MxpFixedToInt(l.LayoutTabBarWidth), 0, PanelWidth(), PanelHeight()};
    return {0, 0, PanelWidth(), PanelHeight() - MxpFixedToInt(l.LayoutTabBarHeight)};
  }

  void Settle(uint32_t ms = 600) {
    for (uint32_t done = 0; done < ms; done += 20) {
      RunEffects(20);
      Frame();
    }
  }
  std::wstring Current() {
    std::wstring name;
    pages->GetCurrentPageName(&name);
    return name;
  }
  // Selects a page and lets its transition end and what its workers fill
  // (rows, texts, a contact's picture) show.
  template <class T = Page>
  T* Show(const wchar_t* id, PageParameters parameters = {}) {
    if (Current() != id) {
      EXPECT_TRUE(pages->SelectPage(id, parameters)) << plat::WideToUtf8(id);
    }
    Settle(1500);
    EXPECT_TRUE(WaitSettled()) << plat::WideToUtf8(id);
    EXPECT_EQ(Current(), id);
    return dynamic_cast<T*>(pages->GetPage(id));
  }
  DriveLogPage* OpenLog() {
    auto* list = Show<DriveLogListPage>(L"drive-log-list");
    if (list == nullptr) return nullptr;
    // The rows come from the UI task thread.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      Settle(20);
      return list->GetLoadState() == Page::kLoaded;
    }));
    for (int i = 0; i < list->GetList()->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<DriveLogListItem*>(list->GetList()->GetChildAt(i))) {
        list->OnButtonClicked(row);
        Settle(1500);
        return dynamic_cast<DriveLogPage*>(pages->GetPage(L"drive-log"));
      }
    }
    ADD_FAILURE() << "no log row";
    return nullptr;
  }

  // A node's rectangle in panel pixels.
  Rect Bounds(MxpUINode* node) const {
    node->ApplyTransform();
    const MxpFixed* world = node->GetWorldMatrix();
    const int width = MxpFixedToInt(MxpFixedMul(world[10], node->GetWidth()));
    const int height = MxpFixedToInt(MxpFixedMul(world[10], node->GetHeight()));
    int x = MxpFixedToInt(world[12]) + PanelWidth() / 2;
    int y = MxpFixedToInt(world[13]) + PanelHeight() / 2;
    const uint32_t align = node->GetAlignment();
    if (align & MxpUINode::kAlignHCenter) x -= width / 2;
    if (align & MxpUINode::kAlignRight) x -= width;
    if (align & MxpUINode::kAlignVCenter) y -= height / 2;
    if (align & MxpUINode::kAlignBottom) y -= height;
    return {x, y, x + width, y + height};
  }
  static bool Shown(MxpUINode* node) {
    if (node == nullptr) return false;
    for (MxpUINode* n = node; n != nullptr; n = n->GetParent()) {
      if (!n->HasFlag(MxpUINode::kFlagVisible)) return false;
    }
    return true;
  }

  // Every shown component under node (the rows of its lists aside: a list
  // fades the rows partly outside its view) lies between the top and the
  // bottom of area, give or take the one row every screen set's pages start
  // above the panel. (Sideways some frames run off the screen's edge on
  // purpose.)
  void ExpectInside(MxpUINode* node, const Rect& area, const std::string& where) {
    for (int i = 0; i < node->GetChildCount(); ++i) {
      MxpUINode* child = node->GetChildAt(i);
      if (child == nullptr || !child->HasFlag(MxpUINode::kFlagVisible)) continue;
      if (dynamic_cast<MxpUIComponent*>(child) != nullptr && child->GetWidth() > 0 && child->GetHeight() > 0) {
        const Rect r = Bounds(child);
        EXPECT_TRUE(r.top >= area.top - 1 && r.bottom <= area.bottom + 1) << where << ": a " << typeid(*child).name() << " at " << r
                                       << " reaches out of " << area;
      }
      if (dynamic_cast<PagedList*>(child) == nullptr) ExpectInside(child, area, where);
    }
  }
  // What of a page shows and how strongly: each shown node under it by its
  // place in the tree, with a component's or a sprite's alpha; a list's
  // rows aside (they
  // take turns showing their texts as time goes by).
  static void Look(MxpUINode* node, const std::string& path, std::vector<std::string>* look) {
    for (int i = 0; i < node->GetChildCount(); ++i) {
      MxpUINode* child = node->GetChildAt(i);
      if (child == nullptr || !child->HasFlag(MxpUINode::kFlagVisible)) continue;
      std::string line = path + "/" + std::to_string(i) + " " + typeid(*child).name();
      if (auto* component = dynamic_cast<MxpUIComponent*>(child)) {
        line += " alpha " + std::to_string(component->GetAlpha());
      } else if (auto* sprite = dynamic_cast<MxpUINodeSprite*>(child)) {
        // An image's alpha is its sprite's.
        line += " alpha " + std::to_string(sprite->GetAlpha());
      }
      look->push_back(line);
      if (dynamic_cast<PagedList*>(child) == nullptr) Look(child, path + "/" + std::to_string(i), look);
    }
  }
  // The player's display takes turns showing the artist and the playlist,
  // with a cross-fade: looked at showing the artist, its fade over.
  std::vector<std::string> Look(Page* page) {
    if (auto* player = dynamic_cast<PlayerPage*>(page)) {
      for (uint32_t waited = 0; waited < 3 * PlayerPage::kDisplayModeMs &&
                                (player->IsDisplayModeFading() || player->GetDisplayMode() != PlayerPage::kModeArtist);
           waited += 20) {
        Settle(20);
      }
      EXPECT_FALSE(player->IsDisplayModeFading());
      EXPECT_EQ(player->GetDisplayMode(), PlayerPage::kModeArtist);
    }
    std::vector<std::string> look;
    Look(page, "", &look);
    return look;
  }
  static std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::string text;
    for (const std::string& line : a) {
      if (std::find(b.begin(), b.end(), line) == b.end()) text += "\n  only at rest: " + line;
    }
    for (const std::string& line : b) {
      if (std::find(a.begin(), a.end(), line) == a.end()) text += "\n  only after the turn: " + line;
    }
    return text;
  }

  // The shown arrows of a list control.
  std::vector<Rect> Arrows(PagedListControl* control) {
    std::vector<Rect> arrows;
    if (control == nullptr) return arrows;
    for (MxpUIComponentButton* arrow : {control->GetUpButton(), control->GetDownButton()}) {
      if (Shown(arrow)) arrows.push_back(Bounds(arrow));
    }
    return arrows;
  }

  testsupport::TempDir dir;
  phonetest::MemoryContactsStore contacts;
  plat::ScopedContactsStore scopedContacts{&contacts};
  plat::SimulatedPhone phone;
  plat::ScopedPhoneService scopedPhone{&phone};
  VelaApplication* app = nullptr;
  UIPageManager* pages = nullptr;

 private:
  std::wstring m_oldData;
};

std::string CaseName(const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; }

}  // namespace

// The tab bar reaches the panel's edge, and each page of the tabs fills the
// rest of the panel from its top, with all of its widgets inside it.
TEST_P(PageLayoutTest, TabPagesAndTheTabBarFillThePanel) {
  BottomTabBarPage* bar = app->GetTabBar();
  ASSERT_NE(bar, nullptr);
  const Rect area = TabArea();
  Rect tabs{PanelWidth(), PanelHeight(), 0, 0};
  for (int tab = 0; tab < BottomTabBarPage::kTabCount; ++tab) {
    const Rect r = Bounds(bar->GetTab(tab));
    tabs = {std::min(tabs.left, r.left), std::min(tabs.top, r.top), std::max(tabs.right, r.right),
            std::max(tabs.bottom, r.bottom)};
  }
  EXPECT_NEAR(tabs.top, Landscape() ? 0 : area.bottom, 1);
  EXPECT_NEAR(tabs.bottom, PanelHeight(), 1);

  const wchar_t* const ids[] = {L"navigation", L"drive-log-list", L"player", L"player-playlist", L"phonebook"};
  for (const wchar_t* id : ids) {
    Page* page = Show(id);
    ASSERT_NE(page, nullptr);
    const std::string where = plat::WideToUtf8(id);
    const Rect r = Bounds(page);
    EXPECT_NEAR(r.top, 0, 1) << where;
    EXPECT_NEAR(r.bottom, area.bottom, 1) << where;
    EXPECT_EQ(r.left, area.left) << where;
    EXPECT_EQ(r.right, area.right) << where;
    ExpectInside(page, area, where);
  }
  DriveLogPage* log = OpenLog();
  ASSERT_NE(log, nullptr);
  ExpectInside(log, area, "drive-log");
  ExpectInside(Show(L"contact", {{L"oid", std::to_wstring(kContactOid)}}), area, "contact");
  // The keypad stands where the tab bar is.
  ExpectInside(Show(L"phonesearch"), Panel(), "phonesearch");
}

// Widgets that share a corner of a page leave each other room: the call
// log's keypad button and its arrows, the contact's header and its first
// row, the log's route map and the buttons over it, the missed-call count
// and the tab's top edge.
TEST_P(PageLayoutTest, WidgetsOfAPageLeaveEachOtherRoom) {
  auto* callLog = Show<PhonebookPage>(L"phonebook");
  ASSERT_NE(callLog, nullptr);
  const Rect keypad = Bounds(callLog->GetKeypadButton());
  for (const Rect& arrow : Arrows(callLog->GetArrowControl())) {
    EXPECT_FALSE(arrow.Overlaps(keypad)) << "call log: arrow " << arrow << ", keypad " << keypad;
  }

  auto* contact = Show<ContactPage>(L"contact", {{L"oid", std::to_wstring(kContactOid)}});
  ASSERT_NE(contact, nullptr);
  const Rect header = Bounds(contact->GetBackButton());
  // The back button stands whole on a small screen (a large one's frame runs
  // off the panel's left edge by 16 of its 115 pixels), and the name keeps a
  // margin into the bar beside it.
  if (Qvga()) {
    EXPECT_GE(header.left, 0) << "contact: back button " << header;
  }
  const Rect nameBar = Bounds(contact->GetTopBar());
  EXPECT_GE(Bounds(contact->GetNameLabel()).left, nameBar.left + 8)
      << "contact: name " << Bounds(contact->GetNameLabel()) << ", its bar " << nameBar;
  bool sawRow = false;
  for (int i = 0; i < contact->GetNumberList()->GetChildCount(); ++i) {
    auto* row = dynamic_cast<NumberListItem*>(contact->GetNumberList()->GetChildAt(i));
    if (row == nullptr || !Shown(row->GetKindLabel())) continue;
    sawRow = true;
    const Rect label = Bounds(row->GetKindLabel());
    EXPECT_GE(label.top, header.bottom) << "contact: header " << header << ", row label " << label;
  }
  EXPECT_TRUE(sawRow);
  ASSERT_TRUE(Shown(contact->GetPhotoFrame()));
  const Rect frame = Bounds(contact->GetPhotoFrame());
  EXPECT_TRUE(frame.Inside(TabArea(), 1)) << frame;
  // The name takes the header's room up to the photo frame: "Ada Example"
  // stands on one line.
  const Rect name = Bounds(contact->GetNameLabel());
  EXPECT_LE(name.right, frame.left) << "contact: name " << name << ", photo frame " << frame;
  EXPECT_GE(name.right, frame.left - 2) << "contact: name " << name << ", photo frame " << frame;
  std::vector<int32_t> lines;
  for (const TextPiece& piece : contact->GetNameLabel()->GetPieces()) {
    if (std::find(lines.begin(), lines.end(), piece.y) == lines.end()) lines.push_back(piece.y);
  }
  EXPECT_EQ(lines.size(), 1u) << "contact: the name takes " << lines.size() << " lines";

  DriveLogPage* log = OpenLog();
  ASSERT_NE(log, nullptr);
  log->ToggleMapView();
  Settle();
  ASSERT_TRUE(log->IsMapShown());
  const Rect map = Bounds(log->GetMapImage());
  EXPECT_TRUE(map.Inside(Bounds(log), 1)) << map;
  EXPECT_GT(map.bottom - map.top, (PanelHeight() - map.top) / 2) << map;
  for (int i = 0; i < DriveLogPage::kButtonCount; ++i) {
    const Rect button = Bounds(log->GetButton(i));
    EXPECT_FALSE(button.Overlaps(map)) << "drive log: button " << button << ", map " << map;
  }

  // The whole count shows, however many digits it has, inside the phone
  // tab, below its top edge, a line 14 pixels into a WVGA tab frame and 7
  // into a QVGA one.
  BottomTabBarPage* bar = app->GetTabBar();
  const Rect tab = Bounds(bar->GetTab(BottomTabBarPage::kPhoneTab));
  for (uint32_t missed : {2u, 12u, 100u}) {
    bar->OnMissedCallCountChanged(missed);
    Frame();
    UIComponentText* text = bar->GetBadgeText();
    const Rect count = Bounds(text);
    EXPECT_EQ(text->GetText(), L"(" + std::to_wstring(missed) + L")");
    EXPECT_FALSE(text->IsTruncated()) << missed << " missed calls, count " << count;
    EXPECT_TRUE(count.Inside(tab, 0)) << missed << " missed calls, count " << count << ", tab " << tab;
    if (!Landscape()) {
      EXPECT_GT(count.top, tab.top + (Qvga() ? 7 : 14)) << "count " << count << ", tab " << tab;
    }
  }
}

// The car and music pages' display (the trip time, the distance, the clock)
// stands where a turn of the screen at rest puts it, also when the screen
// turns while the page slides in; and every tab page shows in each
// orientation what it shows at rest there (the car page's record panel
// whole, not at the alpha the slide had when the screen turned).
TEST_P(PageLayoutTest, ATurnDuringASlideLeavesThePageAsATurnAtRestDoes) {
  const bool startLandscape = Landscape();
  // Where a page's display stands at rest, before and after a turn, and
  // what the page shows then.
  struct Places {
    Rect before, turned;
    std::vector<std::string> lookBefore, lookTurned;
  };
  auto display = [](Page* page) {
    auto* overlay = dynamic_cast<OverlayPage*>(page);
    return overlay != nullptr ? overlay->GetDisplayNode() : nullptr;
  };
  auto placesAtRest = [&](const wchar_t* id) {
    Places places;
    Page* page = Show(id);
    if (page == nullptr) return places;
    if (display(page) != nullptr) places.before = Bounds(display(page));
    places.lookBefore = Look(page);
    Rotate(!startLandscape);
    Settle();
    EXPECT_TRUE(WaitSettled());
    if (display(page) != nullptr) places.turned = Bounds(display(page));
    places.lookTurned = Look(page);
    Rotate(startLandscape);
    Settle();
    return places;
  };
  const Places navigation = placesAtRest(L"navigation");
  const Places player = placesAtRest(L"player");
  const Places logs = placesAtRest(L"drive-log-list");
  const Places callLog = placesAtRest(L"phonebook");
  const Places search = placesAtRest(L"phonesearch");

  struct Case {
    const wchar_t* from;
    const wchar_t* to;
    uint32_t turnAfterMs;
    const Places& atRest;
  } cases[] = {
      {L"player", L"navigation", 60, navigation},
      {L"player", L"navigation", 140, navigation},
      {L"navigation", L"player", 60, player},
      {L"navigation", L"player", 140, player},
      {L"navigation", L"player", 240, player},
      {L"phonebook", L"navigation", 60, navigation},
      {L"drive-log-list", L"navigation", 60, navigation},
      {L"navigation", L"drive-log-list", 60, logs},
      {L"player", L"phonebook", 60, callLog},
      {L"phonebook", L"phonesearch", 60, search},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << plat::WideToUtf8(c.from) << " to " << plat::WideToUtf8(c.to) << ", turned "
                                    << c.turnAfterMs << " ms in");
    Show(c.from);
    Page* page = dynamic_cast<Page*>(pages->GetPage(c.to));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(pages->SelectPageByName(c.to));
    Settle(c.turnAfterMs);
    // The page turned, then turned back, each time once all has come to
    // rest: as at rest in that orientation.
    for (const bool landscape : {!startLandscape, startLandscape}) {
      const bool turned = landscape != startLandscape;
      SCOPED_TRACE(turned ? "turned" : "turned back");
      Rotate(landscape);
      Settle(1500);
      EXPECT_TRUE(WaitSettled());
      if (display(page) != nullptr) {
        const Rect shown = Bounds(display(page));
        const Rect& atRest = turned ? c.atRest.turned : c.atRest.before;
        EXPECT_EQ(shown.left, atRest.left) << shown << " vs " << atRest;
        EXPECT_EQ(shown.top, atRest.top) << shown << " vs " << atRest;
      }
      const std::vector<std::string> look = Look(page);
      const std::vector<std::string>& lookAtRest = turned ? c.atRest.lookTurned : c.atRest.lookBefore;
      EXPECT_EQ(look, lookAtRest) << Difference(lookAtRest, look);
    }
  }
}

// The settings box and its sub-page keep their arrows inside the panel,
// clear of the tab bar and of the car page's speed panel that shows dimmed
// under them.
TEST_P(PageLayoutTest, SettingsArrowsStayClearOfTheTabBarAndTheSpeedPanel) {
  auto* car = Show<NavigationPage>(L"navigation");
  ASSERT_NE(car, nullptr);
  const Rect speed = Bounds(car->GetSpeedPanel(Landscape()));
  std::vector<Rect> tabs;
  for (int tab = 0; tab < BottomTabBarPage::kTabCount; ++tab) tabs.push_back(Bounds(app->GetTabBar()->GetTab(tab)));

  auto expectClear = [&](SettingsBoxPage* page) {
    ASSERT_NE(page, nullptr);
    const std::string where = plat::WideToUtf8(page->GetPageName());
    for (const Rect& arrow : Arrows(page->GetListControl())) {
      EXPECT_TRUE(arrow.Inside(Panel(), 1)) << where << ": arrow " << arrow;
      EXPECT_FALSE(arrow.Overlaps(speed)) << where << ": arrow " << arrow << ", speed panel " << speed;
      for (const Rect& tab : tabs) EXPECT_FALSE(arrow.Overlaps(tab)) << where << ": arrow " << arrow << ", tab " << tab;
    }
    // With the arrows above and below it, the box keeps clear of the tab
    // bar too.
    const SettingsBoxPage::BoxLayout& layout = page->GetBoxLayout();
    if ((Landscape() ? layout.landscapeControl : layout.portraitControl).aroundBox) {
      MxpUINode* frame = Landscape() ? page->GetLandscapeFrame() : page->GetPortraitFrame();
      ASSERT_NE(frame, nullptr) << where;
      const Rect box = Bounds(frame);
      for (const Rect& tab : tabs) EXPECT_FALSE(box.Overlaps(tab)) << where << ": box " << box << ", tab " << tab;
    }
  };
  expectClear(Show<SettingsBoxPage>(L"settings"));
  expectClear(Show<SettingsBoxPage>(L"subsettings",
                                    {{L"settingsTriggerId", std::to_wstring(SettingsTrigger::kAutoStop)}}));
}

INSTANTIATE_TEST_SUITE_P(Screens, PageLayoutTest, testing::ValuesIn(kScreens), CaseName);
