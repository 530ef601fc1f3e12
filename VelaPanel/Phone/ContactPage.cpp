/*
 * Shows one contact: the name, the picture in its frame and a row for each number. Activate turns
 * the page parameter into a contact through the filter and hands it to BuildNumberList, which
 * fills the page and either takes the picture from the texture cache or queues its decoding.
 * DoTask decodes and leaves the result with its key; CollectDrawList picks it up on a later frame
 * and shows it only if the key still matches. m_photoLock guards the waiting stream and the
 * finished texture, while m_decodeLock spans a whole decode so that CancelPhotoDecode can wait for
 * it.
 */
#include "VelaPanel/Phone/ContactPage.h"

#include <new>
#include <utility>

#include "Platform/Phone/ContactRecord.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Contacts/ContactInformation.h"
#include "Source/Contacts/ContactsFilter.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Media/IStream.h"
#include "Source/Media/MxpStreamReader.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/PagedList.h"
#include "VelaPanel/Lists/PagedListControl.h"
#include "VelaPanel/Phone/ContactOid.h"
#include "VelaPanel/Phone/NumberListItem.h"
#include "VelaPanel/Phone/PhoneRowParts.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {
constexpr MxpFixed F(int32_t pixels) { return MxpIntToFixed(pixels); }
constexpr int kLayer = 4;
constexpr int kFrameLayer = 5;
constexpr int32_t kPhotoSize = 106;
constexpr int32_t kQvgaPhotoSize = 53;
using phoneui::Show;
}  // namespace

// The tables are function-local statics, so the returned reference stays valid after the call.
const ContactPage::Metrics& ContactPage::WvgaMetrics(bool landscape) {
  static const Metrics portrait{-16, 22, 101, 22, 392, 67, 395, 70,
                                112, 60, 0,   118, 480, 466, 385, 166};
  // The list ends at the content's bottom edge.
  static const Metrics wide{20,  10, 135, 10,  494, 70,  497, 70,
                            163, 48, 16,  118, 662, 258, 553, 117};
  return landscape ? wide : portrait;
}

const ContactPage::Metrics& ContactPage::QvgaMetrics(bool landscape) {
  // The arrows stand at the right edge of the 240-pixel page, as on the
  // call-log page; upright the rows start below the header, the photo frame
  // stands inside the page, and the back button at the page's left edge,
  // whole (its rounded corner is not cut), as the folder header's up button
  // does, with the name the same margin into the bar beside it as sideways.
  static const Metrics portrait{0,  9,  44, 9,   196, 31,  197, 32,
                                56, 29, 0,  58, 240, 154, 192, 80};
  static const Metrics wide{8,  5,  52, 5,  200, 35,  200, 35,
                            64, 24, 6,  59, 263, 129, 221, 58};
  return landscape ? wide : portrait;
}

const ContactPage::Metrics& ContactPage::GetMetrics(bool landscape) const {
  return m_qvga ? QvgaMetrics(landscape) : WvgaMetrics(landscape);
}

ContactPage::ContactPage(MxpUIEngine* engine, IBackgroundMgr* contactsManager, MxpUITaskManager* tasks)
    : PhonePage(engine), m_tasks(tasks) {
  // The screen kind must be known first, because Init and the metrics choose their sizes by it.
  // The layout call comes last, since it positions the components Init creates.
  m_qvga = ScreenSet::IsQvgaScreen();
  PlaceHiddenInTabArea();
  Init();
  m_filter.reset(new (std::nothrow) ContactsFilter(nullptr, kContactAllFields, contactsManager));
  if (m_filter != nullptr) m_filter->RequestInitialize(0);
  OnOrientationChanged(IsLandscape());
}

ContactPage::~ContactPage() {
  // The queued task holds this page as its listener, so it has to be gone before the members are.
  // After a completed Release this finds nothing left and does no harm.
  CancelPhotoDecode();
  m_filter.reset();
}

bool ContactPage::Init() {
  // Components are created in order and the first failure ends the method. The constructor carries
  // on regardless, which is why the content and layout methods test these pointers before using
  // them.
  const ScreenSet screenSet = m_qvga ? ScreenSet::Qvga() : ScreenSet();
  const int32_t photoSize = m_qvga ? kQvgaPhotoSize : kPhotoSize;
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kAlignCenter;
  descriptor.width = F(photoSize);
  descriptor.height = F(photoSize);
  m_photo = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (m_photo == nullptr) return false;
  m_photo->SetLayer(kLayer);
  AddChild(m_photo);

  // The descriptor is reused from the photo, so its 106 or 53 pixels are cleared here and not
  // carried over to the frame. LayOutNameLabel later reads the frame's width from the component
  // itself.
  descriptor.width = 0;
  descriptor.height = 0;
  descriptor.textureNames = {screenSet.GetImagePath(L"calls_frame.png")};
  m_frame = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (m_frame == nullptr) return false;
  m_frame->SetLayer(kFrameLayer);
  AddChild(m_frame);

  MxpUIComponentDescriptor text;
  text.typeCode = MxpUIComponentDescriptor::kTypeText;
  text.alignment = kAlignLeft | kAlignVCenter;
  m_nameLabel = CreateShellComponentAs<UIComponentText>(&text, false);
  if (m_nameLabel == nullptr) return false;
  m_nameLabel->SetFont(F(m_qvga ? 17 : 34), L"", false, false, false, false);
  m_nameLabel->SetColorRGB(kNameColor);
  // A long name wraps once and then ends in an ellipsis. The label height set in LayOutNameLabel
  // fits this: 74 pixels for two lines of font 34, 37 for two of font 17.
  m_nameLabel->SetLineMode(UIComponentText::kLineWrapped, 2);
  m_nameLabel->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  m_nameLabel->SetLayer(kLayer);
  m_nameLabel->SetText(L"", false);
  AddChild(m_nameLabel);

  const int32_t backWidth = m_qvga ? 44 : 115;
  const int32_t barHeight = m_qvga ? 44 : 87;
  MxpUIComponentDescriptor button;
  button.typeCode = MxpUIComponentDescriptor::kTypeButton;
  button.alignment = kAlignLeft | kAlignTop;
  // The names are taken by position, so the empty entries are needed to keep back.png in the sixth
  // place.
  button.textureNames = {StretchTemplateName(L"Topbar_ls_l_default", backWidth, barHeight),
                         StretchTemplateName(L"Topbar_ls_l_pressed", backWidth, barHeight),
                         L"",
                         L"",
                         L"",
                         screenSet.GetImagePath(L"back.png")};
  m_backButton = CreateShellComponentAs<MxpUIComponentButton>(&button, false);
  if (m_backButton == nullptr) return false;
  m_backButton->SetLayer(kLayer);
  m_backButton->SetListener(this);
  AddChild(m_backButton);

  MxpUIComponentDescriptor bar;
  bar.typeCode = MxpUIComponentDescriptor::kTypeImage;
  bar.alignment = kAlignLeft | kAlignTop;
  bar.textureNames = {StretchTemplateName(L"Topbar_ls_r_default", m_qvga ? 205 : 512, barHeight)};
  m_topBar = CreateShellComponentAs<MxpUIComponentImage>(&bar, false);
  if (m_topBar == nullptr) return false;
  m_topBar->SetLayer(kLayer);
  AddChild(m_topBar);

  m_numberList = new (std::nothrow) PagedList(m_engine);
  if (m_numberList == nullptr) return false;
  m_numberList->SetAlignment(kAlignLeft | kAlignTop);
  AddFocusableChild(m_numberList);
  m_arrowControl = new (std::nothrow) PagedListControl(m_engine);
  if (m_arrowControl == nullptr) return false;
  m_arrowControl->SetAlignment(kAlignLeft | kAlignTop);
  // The list and the arrows listen to each other, so both must exist before either link is made.
  m_arrowControl->SetListener(m_numberList);
  m_numberList->SetListener(m_arrowControl);
  AddFocusableChild(m_arrowControl);
  return true;
}

void ContactPage::Release() {
  // While the release is deferred nothing is torn down, and the whole method runs on a later call.
  // Otherwise the decode is cancelled first, because the task refers to this page, and the base
  // release comes last, with no member touched after it.
  if (DeferRelease()) return;
  CancelPhotoDecode();
  m_filter.reset();
  m_photo = nullptr;
  m_frame = nullptr;
  m_nameLabel = nullptr;
  m_backButton = nullptr;
  m_topBar = nullptr;
  m_numberList = nullptr;
  m_arrowControl = nullptr;
  PhonePage::Release();
}

bool ContactPage::IsLandscape() const { return m_engine != nullptr && m_engine->IsLandscape(); }

// ---- enter and leave ----

int ContactPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  // A destination equal to this page's own name means entering, anything else leaving. Settings
  // fades in both directions; other pages slide.
  if (toId == GetPageName()) return fromId == L"settings" ? kFadeIn : kSlideInFromRight;
  return toId == L"settings" ? kFadeOut : kSlideOutRight;
}

void ContactPage::Activate(PageParameters& parameters) {
  // A missing or malformed id, or one still not found after the reload, leaves the displayed
  // contact as it was. Input is switched on in every case.
  std::wstring previous;
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) pages->GetPreviousPageName(&previous);
  const int kind = GetTransitionType(previous, GetPageName());
  // Coming back from the settings keeps the page to return to.
  if (!IsFadeKind(kind)) {
    StartSlideTransition(kind);
    m_backTarget = previous;
  }
  const auto oidText = parameters.find(contactoid::kParameter);
  uint32_t oid = 0;
  if (oidText != parameters.end() && m_filter != nullptr && contactoid::Parse(oidText->second, &oid)) {
    ContactsFilter::ResultIterator found = m_filter->FindByOid(oid);
    if (found.IsEnd()) {
      // The filter's own first load may still wait behind other jobs on the
      // worker: the contacts are taken now rather than the contact shown
      // before being left under another's id.
      m_filter->Reset();
      found = m_filter->FindByOid(oid);
    }
    std::shared_ptr<const plat::ContactRecord> contact = found.IsEnd() ? nullptr : found.GetContact();
    if (contact) BuildNumberList(RefPtr<ContactInformation>(new ContactInformation(*contact)));
  }
  SetInputActive(true);
}

void ContactPage::Deactivate() { LeaveWithTransition(); }

void ContactPage::OnButtonClicked(MxpUIComponent* button) {
  // The back target is set only by a sliding entry, so going from page A to here, to the settings
  // and back still returns to A. Until one is stored the button does nothing.
  if (button == nullptr || button != m_backButton || m_backTarget.empty()) return;
  UIPageManager* pages = ShellPageManager();
  if (pages != nullptr) pages->SelectPageByName(m_backTarget);
}

// ---- content ----

void ContactPage::BuildNumberList(RefPtr<ContactInformation> contact) {
  if (!contact) return;
  const std::wstring fullName = contact->GetFullName();
  if (m_nameLabel != nullptr) m_nameLabel->SetText(fullName, false);

  if (m_numberList != nullptr) {
    // The previous contact's rows go first, or the new numbers would be added below them.
    m_numberList->RemoveAllChildren();
    MxpUILogic* logic = MxpUILogic::getInstance();
    MxpUIInputManager* input = logic != nullptr ? logic->GetInputManager() : nullptr;
    const struct {
      std::wstring number;
      int kind;
    } numbers[] = {{contact->GetMobileNumber(), NumberListItem::kMobile},
                   {contact->GetHomeNumber(), NumberListItem::kHome},
                   {contact->GetHome2Number(), NumberListItem::kHome2},
                   {contact->GetWorkNumber(), NumberListItem::kWork},
                   {contact->GetWork2Number(), NumberListItem::kWork2}};
    // The table fixes the order of the rows and empty numbers are skipped: a contact with only a
    // work and a mobile number gets two rows, mobile first.
    for (const auto& entry : numbers) {
      if (entry.number.empty()) continue;
      auto* row = new (std::nothrow) NumberListItem(m_engine, entry.number, entry.kind, input);
      if (row == nullptr) continue;
      row->JoinInput();
      m_numberList->AddItem(row, false);
    }
  }

  // The picture, decoded once and then taken from the texture cache under
  // the name and the default number.
  m_photoKey = fullName + contact->GetPreferredNumber();
  // The key has already changed at this point, so a decode still running for the previous contact
  // will no longer match in CollectDrawList. A cache hit comes with a reference, which ShowPhoto
  // takes over.
  MxpUITexture* texture = nullptr;
  if (SUCCEEDED(TextureCache::GetInstance()->GetTextureFromCache(m_photoKey, 0, &texture))) {
    ShowPhoto(texture);
    return;
  }
  // The stream must be released by whoever ends up with it: DecodePhoto after use,
  // QueuePhotoDecode when a newer one replaces it, or CancelPhotoDecode.
  IStream* picture = contact->GetPicture();
  if (picture == nullptr) {
    ShowPhoto(nullptr);
    return;
  }
  // Until the picture comes it is hidden and the name keeps its room. This
  // is set up before the decode is queued: the decode's result, shown by
  // the first frame that finds it, is never overwritten by it.
  if (m_photo != nullptr) m_photo->SetTexture(nullptr);
  Show(m_photo, false);
  Show(m_frame, false);
  // Set although nothing is visible yet, so the name is laid out at its narrow width and does not
  // rewrap when the picture arrives. ShowPhoto later puts in the real outcome, and a failed decode
  // widens the name again.
  m_hasPhoto = true;
  LayOutNameLabel(IsLandscape());
  // If no task can be queued, the picture is decoded here, on the calling thread.
  if (!QueuePhotoDecode(m_photoKey, picture)) ShowPhoto(DecodePhoto(m_photoKey, picture));
}

void ContactPage::ShowPhoto(MxpUITexture* texture) {
  // Takes over the caller's reference to the texture: it goes to the image component or, if there
  // is none, back to the cache. Null hides both picture and frame and gives the name its full
  // width.
  m_hasPhoto = texture != nullptr;
  if (m_photo != nullptr) {
    m_photo->SetTexture(texture);
  } else if (texture != nullptr) {
    TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
  }
  Show(m_photo, m_hasPhoto);
  Show(m_frame, m_hasPhoto);
  LayOutNameLabel(IsLandscape());
}

// ---- the picture's decoding ----

MxpUITexture* ContactPage::DecodePhoto(const std::wstring& key, IStream* picture) {
  // Consumes the stream on every path, a cache hit included. The result is null on failure;
  // otherwise it carries a cache reference that the caller must hand on or give back.
  TextureCache* cache = TextureCache::GetInstance();
  MxpUITexture* texture = nullptr;
  // Decoded meanwhile for an earlier visit.
  if (FAILED(cache->GetTextureFromCache(key, 0, &texture))) {
    texture = nullptr;
    if (m_engine != nullptr) {
      const uint32_t size = static_cast<uint32_t>(m_qvga ? kQvgaPhotoSize : kPhotoSize);
      MxpStreamReader reader(picture);
      if (FAILED(m_engine->CreateTextureFromStream(&reader, 0, &texture, size, size, 0))) texture = nullptr;
    }
    if (texture != nullptr && FAILED(cache->InsertTextureInCache(key, 0, texture))) {
      // Callers give textures back through the cache's reference count, so one the cache did not
      // accept cannot be returned to them and is released directly.
      texture->Release();
      texture = nullptr;
    }
  }
  picture->Release();
  return texture;
}

MxpUITaskManager* ContactPage::TaskManager() const {
  // The manager given to the constructor wins over the shared one. Null is a valid answer and
  // makes BuildNumberList decode the picture itself.
  if (m_tasks != nullptr) return m_tasks;
  MxpUILogic* logic = MxpUILogic::getInstance();
  return logic != nullptr ? logic->GetTaskManager() : nullptr;
}

bool ContactPage::QueuePhotoDecode(const std::wstring& key, IStream* picture) {
  MxpUITaskManager* tasks = TaskManager();
  if (tasks == nullptr) return false;
  // There is a single waiting slot and the newest picture wins: if contact B is opened before A's
  // task has run, A's stream is released and only B is decoded. The slot is filled before the
  // queued flag is tested, so a task already waiting finds the new picture.
  IStream* replaced = nullptr;
  {
    plat::Lock lock(m_photoLock);
    replaced = m_pendingPicture;
    m_pendingPicture = picture;
    m_pendingKey = key;
  }
  if (replaced != nullptr) replaced->Release();
  // One task serves whatever is waiting when it runs.
  if (!m_taskQueued.exchange(true) && FAILED(tasks->AddTask(static_cast<IMxpTaskListener*>(this), &m_taskId, 0))) {
    // The flag is reset so that a later picture can try to queue again. The slot is emptied
    // without a release, because the caller goes on to decode this same stream.
    m_taskQueued = false;
    MXP_LOG_ERROR("Couldn't queue the decoding of a contact's picture\n");
    plat::Lock lock(m_photoLock);
    m_pendingPicture = nullptr;
    return false;
  }
  return true;
}

HRESULT ContactPage::DoTask(uintptr_t, uint16_t) {
  plat::Lock decoding(m_decodeLock);
  // Cleared before the slot is read. A picture stored after the read then queues a task of its
  // own; with the order reversed it could see the flag still set and wait with no task to serve
  // it.
  m_taskQueued = false;
  IStream* picture = nullptr;
  std::wstring key;
  {
    plat::Lock lock(m_photoLock);
    std::swap(picture, m_pendingPicture);
    key = m_pendingKey;
  }
  // An empty slot is normal here: an earlier run or a cancel may already have taken the picture.
  if (picture == nullptr) return S_OK;
  MxpUITexture* texture = DecodePhoto(key, picture);
  MxpUITexture* replaced = nullptr;
  {
    plat::Lock lock(m_photoLock);
    // A result that no frame has collected yet is replaced, and its reference is given back after
    // the lock is left.
    if (m_photoDecoded) replaced = m_decodedPhoto;
    // The flag is separate from the texture because null is also a result: it tells the page that
    // decoding failed and the reserved room can go.
    m_photoDecoded = true;
    m_decodedPhoto = texture;
    m_decodedKey = key;
  }
  if (replaced != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(replaced);
  return S_OK;
}

void ContactPage::CollectDrawList(MxpUINode** heads) {
  // The result is moved out under the lock and shown after it, so the worker is not held up by
  // layout. This happens before the base pass, which lets the picture appear in the same frame.
  bool decoded = false;
  MxpUITexture* texture = nullptr;
  std::wstring key;
  {
    plat::Lock lock(m_photoLock);
    if (m_photoDecoded) {
      decoded = true;
      texture = m_decodedPhoto;
      key = m_decodedKey;
      m_photoDecoded = false;
      m_decodedPhoto = nullptr;
    }
  }
  // A picture of a contact left meanwhile is given back.
  if (decoded && key == m_photoKey) {
    ShowPhoto(texture);
  } else if (texture != nullptr) {
    TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
  }
  PhonePage::CollectDrawList(heads);
}

void ContactPage::CancelPhotoDecode() {
  // The order matters: first the queued task is removed, then the decode lock waits for one
  // already running, and only then are the slots emptied. Emptied earlier, they could be filled
  // again by that running decode. A second call finds nothing to do.
  if (m_taskQueued.exchange(false)) {
    MxpUITaskManager* tasks = TaskManager();
    if (tasks != nullptr) tasks->RemoveTask(m_taskId);
  }
  plat::Lock decoding(m_decodeLock);
  IStream* picture = nullptr;
  MxpUITexture* texture = nullptr;
  {
    plat::Lock lock(m_photoLock);
    std::swap(picture, m_pendingPicture);
    std::swap(texture, m_decodedPhoto);
    m_photoDecoded = false;
  }
  if (picture != nullptr) picture->Release();
  if (texture != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
}

// ---- layout ----

void ContactPage::LayOutNameLabel(bool landscape) {
  if (m_nameLabel == nullptr) return;
  // Width of the name when no picture is shown or expected.
  int32_t width = m_qvga ? 144 : 360;
  if (m_hasPhoto) {
    // Up to a pixel before the photo frame (centred on its position).
    const Metrics& m = GetMetrics(landscape);
    const int32_t frame = m_frame != nullptr ? MxpFixedToInt(m_frame->GetWidth()) : 0;
    // frameX is the frame's centre, so half its width is taken off: a frame 60 wide at 200 with
    // the name starting at 64 leaves 200 - 30 - 1 - 64 = 105 pixels.
    width = m.frameX - frame / 2 - 1 - m.nameX;
  }
  m_nameLabel->SetSize(F(width), F(m_qvga ? 37 : 74));
}

void ContactPage::OnOrientationChanged(bool landscape) {
  // Also gives the page its first layout, called from the constructor. The orientation passed in
  // is used throughout, including for the name's width, instead of asking the engine again.
  const Metrics& m = GetMetrics(landscape);
  const PageArea area = TabContentArea(landscape);
  SetSize(area.width, area.height);
  if (m_backButton != nullptr) m_backButton->SetPosition(F(m.backX), F(m.backY), 0);
  if (m_topBar != nullptr) m_topBar->SetPosition(F(m.topBarX), F(m.topBarY), 0);
  if (m_photo != nullptr) m_photo->SetPosition(F(m.photoX), F(m.photoY), 0);
  if (m_frame != nullptr) m_frame->SetPosition(F(m.frameX), F(m.frameY), 0);
  if (m_nameLabel != nullptr) m_nameLabel->SetPosition(F(m.nameX), F(m.nameY), 0);
  LayOutNameLabel(landscape);
  if (m_numberList != nullptr) {
    m_numberList->SetPosition(F(m.listX), F(m.listY), 0);
    m_numberList->SetSize(F(m.listWidth), F(m.listHeight));
  }
  if (m_arrowControl != nullptr) m_arrowControl->SetPosition(F(m.arrowsX), F(m.arrowsY), 0);
  SetPosition(area.x, area.y, 0);
  // The number rows follow the turn too.
  PhonePage::OnOrientationChanged(landscape);
}
