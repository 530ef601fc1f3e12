// The page "contact": one contact's picture, full name and phone numbers,
// one row per number, each dialling its number when tapped. It is opened
// with the parameter "oid" (the contact's object id as signed decimal text)
// by a long press in the call log or in the dialer's results, and its back
// button returns to the page it came from.
//
// Threads: built on the page loader's thread; the picture is decoded on the
// UI task thread (a camera's photo takes longer than a frame) and handed to
// the render thread, where everything else runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Core/Sync.h"
#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Jobs/IMxpTaskListener.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Phone/PhonePage.h"

class ContactInformation;
class ContactsFilter;
class IBackgroundMgr;
class IStream;
class MxpUIComponentButton;
class MxpUIComponentImage;
class MxpUITaskManager;
class MxpUITexture;
class PagedList;
class PagedListControl;
class UIComponentText;

class ContactPage : public PhonePage, public IMxpUIComponentButtonListener, public IMxpTaskListener {
 public:
  static constexpr const wchar_t* kPageId = L"contact";
  static constexpr uint32_t kNameColor = 0xFFFFFF;

  // Pixel values of one screen kind and orientation; the page takes the
  // tab area of the application's screen layout.
  struct Metrics {
    int32_t backX, backY, topBarX, topBarY;
    int32_t photoX, photoY, frameX, frameY;
    int32_t nameX, nameY;
    int32_t listX, listY, listWidth, listHeight;
    int32_t arrowsX, arrowsY;
  };
  static const Metrics& WvgaMetrics(bool landscape);
  static const Metrics& QvgaMetrics(bool landscape);

  // contactsManager: where the contacts filter's jobs run (null: the
  // priority-0 background manager); tasks: the UI task ring that decodes
  // the pictures (null: the UI logic's). Neither is owned.
  explicit ContactPage(MxpUIEngine* engine, IBackgroundMgr* contactsManager = nullptr,
                       MxpUITaskManager* tasks = nullptr);

  // Enter: the slide (the page it came from becomes the back target), then
  // the contact of "oid" when one is given and found.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  void OnOrientationChanged(bool landscape) override;
  void Release() override;

  // The back button returns to the back target.
  void OnButtonClicked(MxpUIComponent* button) override;

  // Shows the contact: name, one row per number, and the picture: at once
  // from the texture cache, else once the UI task has decoded it (the name
  // keeps the picture's room meanwhile).
  void BuildNumberList(RefPtr<ContactInformation> contact);

  // The UI task: decodes the picture waiting for it.
  HRESULT DoTask(uintptr_t parameter, uint16_t taskId) override;
  // Shows a picture decoded for the contact still shown.
  void CollectDrawList(MxpUINode** heads) override;

  // Inspection.
  const std::wstring& GetBackTarget() const { return m_backTarget; }
  MxpUIComponentImage* GetPhoto() const { return m_photo; }
  MxpUIComponentImage* GetPhotoFrame() const { return m_frame; }
  UIComponentText* GetNameLabel() const { return m_nameLabel; }
  MxpUIComponentButton* GetBackButton() const { return m_backButton; }
  MxpUIComponentImage* GetTopBar() const { return m_topBar; }
  PagedList* GetNumberList() const { return m_numberList; }
  PagedListControl* GetArrowControl() const { return m_arrowControl; }
  ContactsFilter* GetFilter() const { return m_filter.get(); }
  const Metrics& GetMetrics(bool landscape) const;

 protected:
  ~ContactPage() override;

 private:
  bool Init();
  // The name's box: with a photo up to its frame.
  void LayOutNameLabel(bool landscape);
  bool IsLandscape() const;
  // Shows the texture (one cache reference, handed to the photo) or, null,
  // no picture.
  void ShowPhoto(MxpUITexture* texture);
  // The picture's texture: from the cache under the key, else decoded from
  // the stream and cached. Releases the stream; null when it does not decode.
  MxpUITexture* DecodePhoto(const std::wstring& key, IStream* picture);
  // Hands the picture to the UI task; false (the stream kept) without one.
  bool QueuePhotoDecode(const std::wstring& key, IStream* picture);
  // Cancels a queued decode, waits for one under way, and drops what
  // neither the task nor the render thread has taken yet.
  void CancelPhotoDecode();
  // The ring given, else the UI logic's while it has one.
  MxpUITaskManager* TaskManager() const;

  bool m_qvga = false;
  MxpUIComponentImage* m_photo = nullptr;
  MxpUIComponentImage* m_frame = nullptr;
  UIComponentText* m_nameLabel = nullptr;
  MxpUIComponentButton* m_backButton = nullptr;
  MxpUIComponentImage* m_topBar = nullptr;
  PagedList* m_numberList = nullptr;
  PagedListControl* m_arrowControl = nullptr;
  std::unique_ptr<ContactsFilter> m_filter;
  std::wstring m_backTarget;
  bool m_hasPhoto = false;
  std::wstring m_photoKey;  // the picture's key of the contact shown

  // The picture's way through the UI task, under m_photoLock: the stream
  // waiting to be decoded with its key, then the texture decoded (null when
  // it did not decode) with its key until a frame takes it.
  plat::CriticalSection m_photoLock;
  IStream* m_pendingPicture = nullptr;
  std::wstring m_pendingKey;
  bool m_photoDecoded = false;
  MxpUITexture* m_decodedPhoto = nullptr;
  std::wstring m_decodedKey;
  // Held by the task while it decodes, so that the page's release waits.
  plat::CriticalSection m_decodeLock;
  MxpUITaskManager* m_tasks = nullptr;
  std::atomic<bool> m_taskQueued{false};
  uint16_t m_taskId = 0;
};
