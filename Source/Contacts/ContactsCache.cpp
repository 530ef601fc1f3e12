#include "Source/Contacts/ContactsCache.h"

#include "Platform/Core/Sync.h"

namespace {
plat::CriticalSection g_contactsLock;
ContactsCache* g_instance = nullptr;
}  // namespace

ContactsCache::ContactsCache() = default;
ContactsCache::~ContactsCache() = default;

ContactsCache* ContactsCache::GetInstance() {
  plat::Lock lock(g_contactsLock);
  if (g_instance == nullptr) g_instance = new ContactsCache();
  return g_instance;
}

void ContactsCache::ReleaseInstance() {
  plat::Lock lock(g_contactsLock);
  delete g_instance;
  g_instance = nullptr;
}

bool ContactsCache::Exists() {
  plat::Lock lock(g_contactsLock);
  return g_instance != nullptr;
}
