#include "Source/Media/MxpMediaManager.h"

#include <atomic>
#include <new>

namespace {
std::atomic<HRESULT> g_failNextCreate{S_OK};
}

void MxpMediaManager::FailNextCreate(HRESULT hr) { g_failNextCreate = hr; }

HRESULT MxpMediaManager::CreateInstance(MxpMediaManager** manager) {
  if (manager == nullptr) return E_INVALIDARG;
  const HRESULT injected = g_failNextCreate.exchange(S_OK);
  if (FAILED(injected)) {
    *manager = nullptr;
    return injected;
  }
  *manager = new (std::nothrow) MxpMediaManager();
  return *manager != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MxpMediaManager::Release() {
  delete this;
  return S_OK;
}

void MxpMediaManager::ProcessEvents() { ++m_polls; }
