// Builds the components that pages and list rows are made of from a
// MxpUIComponentDescriptor: the component class of the type code, its size
// and alignment, its child sprites and texts, and its textures, loaded at
// once or as a task on the UI task thread so that a page can be shown
// before its images are decoded. Components draw nothing for a texture that
// is not there yet.
//
// Every texture a component gets from the factory holds one texture-cache
// reference, which the component gives back when it drops the texture.
//
// Threads: CreateComponent runs on whichever thread builds the page;
// texture tasks run on the calling thread or on the UI task thread.
// Loading is serialised by the factory's texture lock (the texture
// loader's), always taken before the texture cache's lock. A queued task
// holds its component without a reference; a component released before its
// task has run cancels it: the task then loads nothing into it (textures
// already decoded go back to the cache). Results are applied to a component
// under the factory's task lock, which the release of that component waits
// for; the decoding itself runs without it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "Source/Components/IMxpUIComponentTaskOwner.h"
#include "Platform/Core/Result.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Jobs/IMxpTaskListenerEx.h"
#include "Source/Textures/TextureLoader.h"

class MxpUIComponent;
class MxpUIEffectManager;
class MxpUIEngine;
class MxpUIInputManager;
class MxpUITaskManager;
class MxpUITexture;
class UISoftKeyBarManager;
class UITextureStretchManager;

class MxpUIComponentFactory : public IMxpTaskListenerEx, public IMxpUIComponentTaskOwner {
 public:
  // None of the objects is owned. E_INVALIDARG for a null out,
  // E_OUTOFMEMORY when allocation fails.
  static HRESULT CreateInstance(MxpUIComponentFactory** out, MxpUIEngine* engine, MxpUIInputManager* input,
                                MxpUITaskManager* taskManager, MxpUIEffectManager* effects,
                                UISoftKeyBarManager* softKeys, UITextureStretchManager* stretchManager);
  // At shutdown, after the UI task manager was released and the scene graph
  // destroyed: frees the records of texture tasks the task ring dropped and
  // destroys the texture cache (textures still counted are logged).
  ~MxpUIComponentFactory() override;
  MxpUIComponentFactory(const MxpUIComponentFactory&) = delete;
  MxpUIComponentFactory& operator=(const MxpUIComponentFactory&) = delete;

  // Builds the component of the descriptor's type code (1-15) and stores it
  // in out; with `asynchronous` its textures are loaded on the UI task
  // thread, else before the call returns. E_INVALIDARG for a null argument,
  // a type code outside 1-15 or a halo (14) without content (parameter 0);
  // E_OUTOFMEMORY when a part cannot be made. On failure nothing is left
  // and out is untouched. A waiting indicator (10) builds its image from
  // the same descriptor, which it leaves with type 1 and alignment 18.
  HRESULT CreateComponent(MxpUIComponentDescriptor* descriptor, MxpUIComponent** out, bool asynchronous);

  // The UI task ring's call: loads the textures of the queued component and
  // frees the task record. Always S_OK: one task per wake-up.
  HRESULT DoTask(uintptr_t parameter, uint16_t taskId) override;
  // The component's release: its queued task will leave it alone, and a
  // task applying textures to it is waited for.
  void CancelComponentTask(MxpUIComponent* component) override;

  // S_OK with a texture that holds one cache reference, or an error with
  // out untouched (TextureLoader::LoadTexture).
  HRESULT LoadTexture(const std::wstring& name, uint32_t flags, MxpUITexture** out, bool remote, int32_t width,
                      int32_t height, uint32_t scaleMode);
  // "<template>(width,height)": a new texture of that stretch template.
  HRESULT ParseTextureTemplate(const std::wstring& request, MxpUITexture** out);
  // The loader behind LoadTexture (buttons load their icons through it).
  TextureLoader* GetTextureLoader() { return &m_loader; }

  // Texture task records queued and not yet run (cancelled ones included).
  size_t GetPendingTaskCount();

 private:
  struct Task {
    MxpUIComponentDescriptor descriptor;
    // Null once the component was released (under m_tasksLock).
    MxpUIComponent* component;
    // Queued: its component may be released while it runs.
    bool queued = false;
  };
  using TaskLock = std::unique_lock<std::recursive_mutex>;

  MxpUIComponentFactory(MxpUIEngine* engine, MxpUIInputManager* input, MxpUITaskManager* taskManager,
                        MxpUIEffectManager* effects, UISoftKeyBarManager* softKeys,
                        UITextureStretchManager* stretchManager);

  // Constructs the component with its size, alignment and children.
  HRESULT Build(MxpUIComponentDescriptor* descriptor, MxpUIComponent** out, bool asynchronous);
  // Loads at once, or queues a task that does.
  HRESULT StartTextures(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component, bool asynchronous);
  // Decodes the textures of the task, then applies them to its component.
  void LoadTextures(Task& task);
  void LoadImage(Task& task);
  void LoadButton(Task& task);
  void LoadStateButton(Task& task);
  void LoadShapeButton(Task& task);
  void LoadHalo(Task& task);
  void LoadClock(Task& task);
  // The task's component, with the task lock held in `lock` for a queued
  // task; null (and no lock) once the component was released.
  MxpUIComponent* Hold(Task& task, TaskLock& lock);
  // Loads names 0 to count - 1 into textures (with the descriptor's flags,
  // size and scale mode when `sized`, else plain), then holds the component
  // as Hold does; when it was released the textures go back.
  MxpUIComponent* LoadAndHold(Task& task, MxpUITexture** textures, size_t count, bool sized, TaskLock& lock);
  // The texture of name `position`, or null when that position lies in the
  // values list, has no name or fails to load.
  MxpUITexture* LoadAt(const MxpUIComponentDescriptor& descriptor, size_t position, uint32_t flags, bool remote,
                       int32_t width, int32_t height, uint32_t scaleMode);
  // Releases a component whose creation failed; a halo's content stays
  // with the caller.
  static void Discard(MxpUIComponent* component, uint32_t typeCode);

  MxpUIEngine* m_engine;
  MxpUIInputManager* m_input;
  MxpUITaskManager* m_taskManager;
  MxpUIEffectManager* m_effects;
  UISoftKeyBarManager* m_softKeys;
  UITextureStretchManager* m_stretchManager;
  TextureLoader m_loader;

  // Recursive: a load listener called under it may build components.
  std::recursive_mutex m_tasksLock;
  std::unordered_set<Task*> m_pendingTasks;
};
