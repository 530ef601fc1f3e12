// One background job manager per priority key.
#pragma once

class BackgroundMgrRegistry {
 public:
  // Stops every background manager and waits for its worker.
  static void Release();
};
