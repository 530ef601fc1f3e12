// The two soft keys in the menu bar below the panel. A stack of states
// (texts, listeners, input-panel mode): pages push a state when they open,
// set texts and listeners, and pop it when they close. Changes are made on
// any thread and only post message 1135 to the panel window, whose procedure
// (host's thread) rebuilds the bar from the top state with Refresh. A press
// arrives as a command on the host's thread and is only queued, with what
// its key meant then: the listener and text the bar showed for it. The
// UI/render thread delivers the queued presses once per frame with
// DispatchSoftKeys, every one in the order they came, each to that listener
// while the state on top still gives the key that listener and text; a
// press whose page has gone (or changed the key) meanwhile is dropped with
// an info line.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Window/MenuBar.h"
#include "Platform/Window/WindowManager.h"
#include "Source/UI/ISoftKeyBarListener.h"

class UISoftKeyBarManager : public ISoftKeyBarListener {
 public:
  static constexpr int32_t kLeftKey = 0;
  static constexpr int32_t kRightKey = 1;
  static constexpr uint32_t kCommandLeft = plat::kSoftKeyLeftCommand;
  static constexpr uint32_t kCommandRight = plat::kSoftKeyRightCommand;
  // Presses waiting for the next frame at most; further ones are dropped
  // (logged) until it has run.
  static constexpr size_t kMaxPendingPresses = 32;

  struct SoftKeyState {
    std::wstring leftText;
    std::wstring rightText;
    ISoftKeyBarListener* rightListener = nullptr;  // not owned
    ISoftKeyBarListener* leftListener = nullptr;   // not owned
    int32_t mode = 0;  // nonzero: the bar shows the input-panel button
  };

  static UISoftKeyBarManager* GetInstance();
  // Finds or creates the bar of the panel window (null: the window held) and
  // asks for a rebuild. Host's thread.
  static HRESULT Create(plat::WindowHandle window);
  // Destroys the bar and the manager. Host's thread, after the UI/render
  // thread has ended.
  static void Release();

  // Results: 0 when a rebuild was posted (E_FAIL when posting failed); 1 when
  // nothing changed.
  HRESULT SetMode(int32_t mode);
  HRESULT SetListener(int32_t key, ISoftKeyBarListener* listener);
  HRESULT SetText(int32_t key, const std::wstring& text);
  void PushState();
  // The first state is never removed.
  void PopState();

  // Rebuilds the bar from the top state (host's thread, message 1135).
  HRESULT Refresh();
  // Queues a soft-key press (host's thread): 40001 left, 40002 right.
  void OnCommand(uint32_t commandId);
  // Delivers the queued presses in order (UI/render thread), without the
  // lock held: each to the listener its key had when pressed, while the
  // state on top at that moment still gives the key that listener and text.
  // A press of a key without a listener, or one whose key means something
  // else by now, is dropped.
  void DispatchSoftKeys();

  // Not registered as a listener anywhere; presses are not meant for it.
  void OnSoftKey(int32_t key) override {}

  SoftKeyState TopState();
  size_t StateCount();
  int32_t MenuBarMode();
  plat::MenuBarHandle GetMenuBar();

 private:
  UISoftKeyBarManager();
  ~UISoftKeyBarManager() override;
  // A press and what its key meant when it was pressed.
  struct Press {
    int32_t key;
    ISoftKeyBarListener* listener;  // compared only: it may be gone by now
    std::wstring text;
  };

  HRESULT PostRebuild();
  HRESULT SetButton(uint32_t commandId, const std::wstring& text, ISoftKeyBarListener* listener);

  plat::WindowHandle m_panelWindow = nullptr;
  plat::MenuBarHandle m_menuBar = nullptr;
  std::vector<SoftKeyState> m_states;
  int32_t m_menuBarMode = 0;
  // The state the bar was last built from (host's thread, under m_lock):
  // what the user sees on the keys. Without a bar built yet, the top state.
  SoftKeyState m_shown;
  bool m_hasShown = false;
  plat::CriticalSection m_lock;
  // The presses not yet delivered, oldest first. A lock of their own: the
  // render thread takes them while a setter may hold m_lock.
  std::mutex m_pressLock;
  std::vector<Press> m_presses;
};
