// The playlist page on the headless UI logic with a fake clock, over a
// temporary device (storage card "Storage Card") and a content manager
// whose jobs run on the test thread. A stub "player" page records how it
// was entered.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Jobs/BackgroundMgr.h"
#include "Source/Runtime/MxpEventWindow.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Music/PlaylistItem.h"
#include "VelaPanel/Music/PlaylistItemRegistry.h"
#include "VelaPanel/Music/PlaylistPage.h"
#include "VelaPanel/Music/VelaContentMgr.h"
#include "VelaPanel/Settings/InfoListItem.h"
#include "framework/music/MusicTestSupport.h"
#include "framework/panellists/PanelListsFixture.h"

namespace playlisttest {

class StubPlayerPage : public Page {
 public:
  explicit StubPlayerPage(MxpUIEngine* engine) : Page(engine) {}
  void Activate(PageParameters& parameters) override { entries.push_back(parameters); }
  void Deactivate() override {}
  std::vector<PageParameters> entries;

 protected:
  ~StubPlayerPage() override = default;
};

// Counts the change reports the content manager raises (its folder watches
// post them from the event window's thread).
class ChangeCounter : public IContentEventListener {
 public:
  void OnContentEvent(int32_t event, void*) override {
    if (event == kContentEventContentChanged) ++count;
  }
  std::atomic<int> count{0};
};

class PlaylistPageFixture : public PanelListsFixture {
 protected:
  void SetUp() override {
    PanelListsFixture::SetUp();
    LoadStretchTemplates();
    m_oldRoot = plat::Environment::DeviceRoot();
    m_oldData = plat::Environment::DataFolder();
    std::filesystem::create_directories(RootPath() + "/Storage Card");
    std::filesystem::create_directories(m_dir.Path() + "/data");
    plat::Environment::SetDeviceRoot(musictest::Device(RootPath()));
    plat::Environment::SetDataFolder(musictest::Device(m_dir.Path() + "/data"));
    m_card = new musictest::ScopedCardValue(L"Storage Card");
    PlaylistItemRegistry::Clear();
  }
  void TearDown() override {
    // The pages go with the UI logic, before the content manager they hear.
    PanelListsFixture::TearDown();
    if (content != nullptr) content->RemoveListener(&m_changes);
    delete content;
    content = nullptr;
    PlaylistItemRegistry::Clear();
    MxpEventWindow::ReleaseInstance();
    delete m_card;
    plat::Environment::SetDeviceRoot(m_oldRoot);
    plat::Environment::SetDataFolder(m_oldData);
  }

  std::string RootPath() const { return m_dir.Path() + "/device"; }
  std::string Native(const std::string& relative) const { return RootPath() + "/" + relative; }
  std::wstring On(const std::wstring& devicePath) const { return musictest::Device(RootPath()) + devicePath; }
  void Put(const std::string& relative, const std::string& bytes = "x") {
    musictest::WriteBytes(Native(relative), bytes);
  }

  // The content manager (after the files are in place), the page and the
  // stub player, registered; the page is not entered yet.
  void MakePage() {
    content = new VelaContentMgr(m_mgr.Get());
    content->AddListener(&m_changes);
    content->Init();
    UIPageManager* pages = logic->getPageManager();
    page = new PlaylistPage(Engine());
    page->SetContentManager(content);
    page->SetPageId(PlaylistPage::kPageId);
    Root()->AddChild(page);
    ASSERT_TRUE(pages->RegisterPage(page));
    player = new StubPlayerPage(Engine());
    player->SetPageId(PlaylistPage::kPlayerPageId);
    Root()->AddChild(player);
    ASSERT_TRUE(pages->RegisterPage(player));
  }
  void Enter() {
    logic->getPageManager()->SelectPage(PlaylistPage::kPageId, PageParameters());
    Settle();
  }
  // Jobs, the page's frame pass, the slides, the rows' frame pass.
  void Settle() {
    for (int i = 0; i < 3; ++i) {
      m_mgr->RunUntilIdle();
      Frame();
    }
    RunEffects(500);
    Frame();
  }

  // Changes the files with `change`, waits until the content manager's
  // folder watch has reported it (real time: the watch waits for the files
  // to be quiet), then settles. A report that came in the middle of the
  // settling would start a new scan that nothing runs.
  template <typename Change>
  void ChangeFiles(Change change) {
    const int before = ChangeReports();
    change();
    WaitForChangeReport(before);
    Settle();
  }
  // The change reports so far, and a wait for one after them.
  int ChangeReports() const { return m_changes.count.load(); }
  void WaitForChangeReport(int before) {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_changes.count.load() > before; }))
        << "the folder watch did not report the change";
  }

  std::vector<PlaylistItem*> Rows() {
    std::vector<PlaylistItem*> rows;
    PagedList* list = page->GetCurrentList();
    for (int i = 0; i < list->GetChildCount(); ++i) {
      if (auto* row = dynamic_cast<PlaylistItem*>(list->GetChildAt(i))) rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::wstring> RowNames() {
    std::vector<std::wstring> names;
    for (PlaylistItem* row : Rows()) names.push_back(row->GetNameText()->GetText());
    return names;
  }
  PlaylistItem* RowNamed(const std::wstring& name) {
    for (PlaylistItem* row : Rows()) {
      if (row->GetNameText()->GetText() == name) return row;
    }
    return nullptr;
  }
  // The message row of the current list, "" without one.
  std::wstring InfoText() {
    PagedList* list = page->GetCurrentList();
    for (int i = 0; i < list->GetChildCount(); ++i) {
      if (auto* info = dynamic_cast<InfoListItem*>(list->GetChildAt(i))) return info->GetLabel()->GetText();
    }
    return L"";
  }
  // A click on the row named `name` (as its click feedback ends).
  void Open(const std::wstring& name) {
    PlaylistItem* row = RowNamed(name);
    ASSERT_NE(row, nullptr) << "no row " << plat::WideToUtf8(name);
    row->OnClick();
    Settle();
  }

  VelaContentMgr* content = nullptr;
  PlaylistPage* page = nullptr;
  StubPlayerPage* player = nullptr;
  RefPtr<BackgroundMgr> m_mgr{new BackgroundMgr(0, false)};

 private:
  ChangeCounter m_changes;
  testsupport::TempDir m_dir;
  std::wstring m_oldRoot;
  std::wstring m_oldData;
  musictest::ScopedCardValue* m_card = nullptr;
};

}  // namespace playlisttest
