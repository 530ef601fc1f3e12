// The contacts index and the keypad search over generated address books of
// 2,000 up to the store's limit of contacts (vCards read by the simulated
// phone's store, as on the demo device), and the store's read of the
// address book itself, which the render thread waits for at the start.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Platform/Phone/VCardContactsStore.h"
#include "Source/Contacts/ContactsCache.h"
#include "Source/Contacts/ContactsFilter.h"
#include "bench/BenchSupport.h"

namespace {

constexpr uint32_t kAllFields = 0x1FF;

const char* const kFirstNames[] = {"Ada",  "Bo",    "Cleo", "Dirk",  "Eve",  "Finn", "Greta", "Hugo",
                                   "Ines", "Jonas", "Karl", "Lena",  "Mia",  "Nils", "Olga",  "Paul",
                                   "Rosa", "Sven",  "Tara", "Ulrich", "Vera", "Wim",  "Xenia", "Yann"};
const char* const kLastNames[] = {"Abel",   "Becker", "Conrad", "Dietz",  "Engel",  "Fischer", "Graf",
                                  "Hahn",   "Imhof",  "Jansen", "Keller", "Lang",   "Mayer",   "Neumann",
                                  "Otto",   "Peters", "Quast",  "Richter", "Schulz", "Thiel",  "Vogel",
                                  "Weber",  "Zimmer"};

// A folder with one address book of `count` cards, made once per count.
std::string AddressBook(int count) {
  static std::map<int, std::string> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  const std::string folder = bench::ScratchFolder() + "/contacts-" + std::to_string(count);
  std::string text;
  char card[256];
  for (int i = 0; i < count; ++i) {
    const char* first = kFirstNames[i % (sizeof kFirstNames / sizeof *kFirstNames)];
    const char* last = kLastNames[(i / 7) % (sizeof kLastNames / sizeof *kLastNames)];
    std::snprintf(card, sizeof card,
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nN:%s %d;%s;;;\r\nFN:%s %s %d\r\n"
                  "TEL;TYPE=CELL:+49 %03d %07d\r\nTEL;TYPE=HOME:0%d %06d\r\nEND:VCARD\r\n",
                  last, i, first, first, last, i, 150 + i % 30, (i * 7919) % 10000000, 30 + i % 60,
                  (i * 104729) % 1000000);
    text += card;
  }
  bench::WriteTextFile(folder + "/contacts.vcf", text);
  made[count] = folder;
  return folder;
}

// A fresh cache over the address book, logged on (the store read), not yet
// indexed.
void FreshCache(int count) {
  ContactsCache::ReleaseInstance();
  plat::VCardContactsStore::Instance().SetFolder(AddressBook(count));
  ContactsCache::GetInstance();
}

// The store's logon: every vCard of the address book read and parsed, as
// the cache's creation does at the panel's start.
void StoreRead(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string folder = AddressBook(count);
  size_t read = 0;
  for (auto _ : state) {
    plat::VCardContactsStore store(folder);
    uint32_t error = 0;
    std::shared_ptr<plat::ContactsSession> session = store.Logon(&error);
    read = session ? session->ItemCount() : 0;
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  state.counters["contacts"] = static_cast<double>(read);
}

void IndexBuild(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ContactsFilter filter(nullptr, kAllFields);
  for (auto _ : state) {
    state.PauseTiming();
    FreshCache(count);
    state.ResumeTiming();
    // The first use builds the index.
    filter.Reset();
  }
  state.counters["contacts"] = static_cast<double>(ContactsCache::GetInstance()->GetItemCount());
  ContactsCache::ReleaseInstance();
}

// The dialer's second key (6: m, n, o) after its first (2: a, b, c): the
// step narrows the first key's matches.
const std::wstring kFirstKey = L"2abc";
const std::wstring kSecondKey = L"6mno";

void KeypadStep(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  FreshCache(count);
  ContactsFilter filter(nullptr, kAllFields);
  filter.Reset();
  filter.AddFilter(kFirstKey);
  uint32_t found = 0;
  for (auto _ : state) {
    found = filter.AddFilter(kSecondKey);
    state.PauseTiming();
    filter.RemoveFilter();
    state.ResumeTiming();
  }
  state.counters["found"] = static_cast<double>(found);
  ContactsCache::ReleaseInstance();
}

// The reference: both keys matched from scratch, every contact of the
// store tested against the two-key sequence.
void KeypadRecompute(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  FreshCache(count);
  ContactsFilter all(nullptr, kAllFields);
  all.Reset();
  ContactsFilter::FilterStack keys(kAllFields);
  keys.Push(kFirstKey);
  keys.Push(kSecondKey);
  uint32_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (ContactsFilter::ResultIterator it = all.Begin(); !it.IsEnd(); ++it) {
      std::shared_ptr<const plat::ContactRecord> contact = it.GetContact();
      if (contact && ContactsFilter::MatchContact(keys, *contact, kContactAllFields) != 0) ++found;
    }
  }
  state.counters["found"] = static_cast<double>(found);
  ContactsCache::ReleaseInstance();
}

void Register() {
  const bool smoke = bench::Smoke();
  auto* build = benchmark::RegisterBenchmark("Contacts/IndexBuild", IndexBuild);
  auto* read = benchmark::RegisterBenchmark("Contacts/StoreRead", StoreRead);
  auto* step = benchmark::RegisterBenchmark("Contacts/KeypadStep", KeypadStep);
  auto* recompute = benchmark::RegisterBenchmark("Contacts/KeypadRecompute", KeypadRecompute);
  // The most a logon reads: a bigger address book is cut there.
  const int most = static_cast<int>(plat::VCardContactsStore::kMaxContacts);
  if (smoke) {
    for (auto* b : {build, read, step, recompute}) b->Arg(2000);
  } else {
    build->Arg(2000)->Arg(most / 2)->Arg(most);
    for (auto* b : {read, step, recompute}) b->Arg(most);
  }
  for (auto* b : {build, read, step, recompute}) {
    b->Unit(benchmark::kMillisecond);
    if (smoke) b->Iterations(1);
  }
}
const bool g_registered = (Register(), true);

}  // namespace
