// The page "contact": one contact's picture, full name and phone numbers,
// one row per number, each dialling its number when tapped. It is opened
// with the parameter "oid" (the contact's object id as signed decimal text)
// by a long press in the call log or in the dialer's results, and its back
// button returns to the page it came from.
//
// Threads: built on the page loader's thread; everything else runs on the
// render thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Source/Components/IMxpUIComponentButtonListener.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Phone/PhonePage.h"

class ContactInformation;
class ContactsFilter;
class IBackgroundMgr;
class MxpUIComponentButton;
class MxpUIComponentImage;
class PagedList;
class PagedListControl;
class UIComponentText;

class ContactPage : public PhonePage, public IMxpUIComponentButtonListener {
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
  // priority-0 background manager).
  explicit ContactPage(MxpUIEngine* engine, IBackgroundMgr* contactsManager = nullptr);

  // Enter: the slide (the page it came from becomes the back target), then
  // the contact of "oid" when one is given and found.
  void Activate(PageParameters& parameters) override;
  void Deactivate() override;
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  void OnOrientationChanged(bool landscape) override;
  void Release() override;

  // The back button returns to the back target.
  void OnButtonClicked(MxpUIComponent* button) override;

  // Shows the contact: name, one row per number, the picture.
  void BuildNumberList(RefPtr<ContactInformation> contact);

  // Inspection.
  const std::wstring& GetBackTarget() const { return m_backTarget; }
  MxpUIComponentImage* GetPhoto() const { return m_photo; }
  MxpUIComponentImage* GetPhotoFrame() const { return m_frame; }
  UIComponentText* GetNameLabel() const { return m_nameLabel; }
  MxpUIComponentButton* GetBackButton() const { return m_backButton; }
  PagedList* GetNumberList() const { return m_numberList; }
  PagedListControl* GetArrowControl() const { return m_arrowControl; }
  ContactsFilter* GetFilter() const { return m_filter.get(); }
  const Metrics& GetMetrics(bool landscape) const;

 protected:
  ~ContactPage() override;

 private:
  bool Init();
  void LayOutNameLabel();
  bool IsLandscape() const;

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
};
