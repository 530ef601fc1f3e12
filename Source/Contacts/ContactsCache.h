// The contacts cache singleton, created on the UI/render thread before the UI
// and released after it.
#pragma once

class ContactsCache {
 public:
  static ContactsCache* GetInstance();
  static void ReleaseInstance();
  static bool Exists();

 private:
  ContactsCache();
  ~ContactsCache();
};
