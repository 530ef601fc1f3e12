/*
 * Hands out the contacts store in force through one atomic pointer; an installed store must stay
 * alive until it is replaced.
 */
#include "Platform/Phone/ContactsStore.h"

#include <atomic>

#include "Platform/Phone/VCardContactsStore.h"

namespace plat {
namespace {
std::atomic<ContactsStore*> g_installed{nullptr};
}  // namespace

ContactsStore& ContactsStore::Get() {
  ContactsStore* installed = g_installed.load();
  return installed != nullptr ? *installed : VCardContactsStore::Instance();
}

void ContactsStore::Install(ContactsStore* store) { g_installed.store(store); }

}  // namespace plat
