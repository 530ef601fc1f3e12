// The registry of pages by id and the switch between them. Pages are
// registered from the page loader's thread while the render thread looks them
// up and selects them; selection and the per-frame update run on the render
// thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Source/UI/IUIPage.h"
#include "Source/UI/IUIPageChangeListener.h"
#include "Source/UI/PageParameters.h"

class UIPageManager {
 public:
  UIPageManager() = default;
  // Neither leaves the current page nor releases pages: they belong to the
  // scene graph.
  ~UIPageManager() = default;
  UIPageManager(const UIPageManager&) = delete;
  UIPageManager& operator=(const UIPageManager&) = delete;

  // False for null or when a page of the same name is registered already
  // (the first one stays).
  bool RegisterPage(IUIPage* page);
  // Null when no page has that name.
  IUIPage* GetPage(const std::wstring& name);

  // Leaves the current page, enters the named one with the parameters and
  // tells the listeners. False (and nothing done) for an unknown name or the
  // page that is current already.
  bool SelectPage(std::wstring name, PageParameters parameters);
  bool SelectPageByName(std::wstring name);

  // S_OK with the name; E_FAIL when there is no such page (out unchanged),
  // E_POINTER for a null out.
  HRESULT GetCurrentPageName(std::wstring* out) const;
  HRESULT GetPreviousPageName(std::wstring* out) const;
  IUIPage* GetCurrentPage() const { return m_current.load(); }
  IUIPage* GetPreviousPage() const { return m_previous.load(); }

  // Null is ignored; a listener added twice is kept once. A listener that
  // goes before the manager removes itself; once that returns it is not
  // called any more. Not from a listener's own call.
  void AddPageChangeListener(IUIPageChangeListener* listener);
  void RemovePageChangeListener(IUIPageChangeListener* listener);
  size_t GetPageChangeListenerCount();

  // Per frame: the current page's per-frame hook.
  void Update();

 private:
  void NotifyPageChanged(const std::wstring& name);

  std::map<std::wstring, IUIPage*> m_pages;
  std::atomic<IUIPage*> m_current{nullptr};
  std::atomic<IUIPage*> m_previous{nullptr};
  std::set<IUIPageChangeListener*> m_listeners;
  mutable plat::CriticalSection m_registryLock;
  plat::CriticalSection m_listenerLock;
};
