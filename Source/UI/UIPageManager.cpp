/*
 * Maps page names to pages and keeps a current and a previous pointer, which SelectPage moves
 * while it leaves one page, enters the next and tells the listeners. The map and the listener set
 * have a lock each; the two page pointers are atomics, so the name getters and Update read them
 * without locking.
 */
#include "Source/UI/UIPageManager.h"

#include <utility>

#include "Source/Runtime/MxpLog.h"

bool UIPageManager::RegisterPage(IUIPage* page) {
  if (page == nullptr) return false;
  std::wstring name = page->GetPageName();
  plat::Lock lock(m_registryLock);
  return m_pages.emplace(std::move(name), page).second;
}

IUIPage* UIPageManager::GetPage(const std::wstring& name) {
  plat::Lock lock(m_registryLock);
  const auto found = m_pages.find(name);
  return found != m_pages.end() ? found->second : nullptr;
}

bool UIPageManager::SelectPage(std::wstring name, PageParameters parameters) {
  IUIPage* page = GetPage(name);
  IUIPage* old = m_current.load();
  if (page == nullptr || page == old) return false;

  // Stored before either page is called, so code run from Deactivate or Activate already gets the
  // new page from GetCurrentPage. The previous page changes between the two calls: going from A to
  // B, A's Deactivate still sees the page before A, B's Activate sees A.
  m_current.store(page);
  if (old != nullptr) old->Deactivate();
  m_previous.store(old);
  PageParameters copy(parameters);
  page->Activate(copy);
  MXP_LOG_INFO("Page %ls selected\n", name.c_str());
  NotifyPageChanged(name);
  return true;
}

bool UIPageManager::SelectPageByName(std::wstring name) { return SelectPage(std::move(name), PageParameters()); }

static HRESULT NameOf(const IUIPage* page, std::wstring* out) {
  if (out == nullptr) return E_POINTER;
  if (page == nullptr) return E_FAIL;
  *out = page->GetPageName();
  return S_OK;
}

HRESULT UIPageManager::GetCurrentPageName(std::wstring* out) const { return NameOf(m_current.load(), out); }

HRESULT UIPageManager::GetPreviousPageName(std::wstring* out) const { return NameOf(m_previous.load(), out); }

void UIPageManager::AddPageChangeListener(IUIPageChangeListener* listener) {
  if (listener == nullptr) return;
  plat::Lock lock(m_listenerLock);
  m_listeners.insert(listener);
}

void UIPageManager::RemovePageChangeListener(IUIPageChangeListener* listener) {
  plat::Lock lock(m_listenerLock);
  m_listeners.erase(listener);
}

size_t UIPageManager::GetPageChangeListenerCount() {
  plat::Lock lock(m_listenerLock);
  return m_listeners.size();
}

void UIPageManager::Update() {
  IUIPage* page = m_current.load();
  if (page != nullptr) page->Update();
}

void UIPageManager::NotifyPageChanged(const std::wstring& name) {
  // Held while the listeners run, so a removal on another thread waits until the walk is over.
  plat::Lock lock(m_listenerLock);
  for (IUIPageChangeListener* listener : m_listeners) listener->OnPageChanged(name);
}
