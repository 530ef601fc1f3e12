/*
 * Creates pages from a table in slices, one slice for each run of executeJob, with m_step holding
 * the place between runs. A page goes from its factory to VelaApplication::SetUpPage, which takes
 * it over, and then its id goes to the set-up listener. The job owns itself once queued, so the
 * code that queued it must not use the pointer afterwards.
 */
#include "VelaPanel/App/DelayedPageLoad.h"

#include <new>

#include "Source/UI/MxpUILogic.h"
#include "VelaPanel/App/IUIDelayedPageSetup.h"
#include "VelaPanel/App/VelaApplication.h"
#include "VelaPanel/Car/DriveLogListPage.h"
#include "VelaPanel/Car/NavigationPage.h"
#include "VelaPanel/Music/PlayerPage.h"
#include "VelaPanel/Music/PlaylistPage.h"
#include "VelaPanel/Phone/ContactPage.h"
#include "VelaPanel/Phone/PhoneSearchPage.h"
#include "VelaPanel/Phone/PhonebookPage.h"

DelayedPageLoad::DelayedPageLoad(IUIDelayedPageSetup* setupListener, IPageTransitionEventListener* transitionListener,
                                 IPhoneCallLogListener* callLogListener)
    : m_setupListener(setupListener), m_transitionListener(transitionListener), m_callLogListener(callLogListener) {}

namespace {
struct DelayedPage {
  const wchar_t* id;
  const char* timingLabel;
  Page* (*make)(MxpUIEngine* engine);
};

// One instance per page type gives the table plain function pointers of a single signature. Null
// when memory runs out.
template <class T>
Page* Make(MxpUIEngine* engine) {
  return new (std::nothrow) T(engine);
}

// The order matters: the step bounds below index into this table, so a new row means new bounds.
constexpr DelayedPage kPages[] = {
    {L"drive-log-list", "VelaApplication::SetUpPages DriveLogListPage", &Make<DriveLogListPage>},
    {L"navigation", "VelaApplication::SetUpPages NavigationPage", &Make<NavigationPage>},
    {L"player-playlist", "DelayedPageLoad::executeJob PlaylistPage", &Make<PlaylistPage>},
    {L"player", "DelayedPageLoad::executeJob PlayerPage", &Make<PlayerPage>},
    {L"phonesearch", "DelayedPageLoad::executeJob PhoneSearchPage", &Make<PhoneSearchPage>},
    {L"contact", "DelayedPageLoad::executeJob ContactPage", &Make<ContactPage>},
    {L"phonebook", "DelayedPageLoad::executeJob PhonebookPage", &Make<PhonebookPage>},
};

// The pages of each step: [first, end) of kPages.
constexpr size_t kStepBegin[] = {0, 2, 4};
// Step 1 runs from 2 up to but not including 4, which is "player-playlist" and "player".
constexpr size_t kStepEnd[] = {2, 4, 7};
}  // namespace

HRESULT DelayedPageLoad::executeJob(bool*, BackgroundMgr::JobHelper*) {
  MxpUILogic* logic = MxpUILogic::getInstance();
  MxpUIEngine* engine = logic != nullptr ? logic->GetUIEngine() : nullptr;
  // Held at the last step so that it stays a valid index into the bounds.
  const int32_t step = m_step.load() < kLastStep ? m_step.load() : kLastStep;
  for (size_t i = kStepBegin[step]; i < kStepEnd[step]; ++i) {
    // Null after a failed allocation: the cast below then gives null too, and SetUpPage logs the
    // loss.
    Page* page = kPages[i].make(engine);
    // The call-log page reports missed calls to the tab bar before it is shown.
    if (auto* phonebook = dynamic_cast<PhonebookPage*>(page)) phonebook->SetCallLogListener(m_callLogListener);
    VelaApplication::SetUpPage(page, kPages[i].id, m_transitionListener, false, kPages[i].timingLabel);
    if (m_setupListener != nullptr) m_setupListener->OnDelayedPageLoaded(kPages[i].id);
  }
  if (step < kLastStep) {
    m_step = step + 1;
    return S_OK;
  }
  // No member may be touched from here on; the return value is a constant.
  delete this;
  return MXP_E_JOB_FINISHED;
}
