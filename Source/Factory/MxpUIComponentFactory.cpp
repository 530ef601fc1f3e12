/*
 * Builds a component from a descriptor on the calling thread, then loads its textures there or
 * through the task manager. CreateComponent runs Build and then StartTextures; DoTask and
 * LoadTextures lead to one loader per kind of component. A loader decodes without the lock, then
 * calls Hold to lock the component and hand the textures over. The pending-task set and the
 * component pointers in queued tasks are guarded by m_tasksLock. A cancelled component has its
 * pointer cleared there, and the loader then gives its textures back to the cache.
 */
#include "Source/Factory/MxpUIComponentFactory.h"

#include <new>

#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentAnalogClock.h"
#include "Source/Components/UIComponentCheckBox.h"
#include "Source/Components/UIComponentHalo.h"
#include "Source/Components/UIComponentLabelButton.h"
#include "Source/Components/UIComponentRadioButton.h"
#include "Source/Components/UIComponentScrollIndicator.h"
#include "Source/Components/UIComponentShapeButton.h"
#include "Source/Components/UIComponentStateButton.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Components/UIComponentTextInput.h"
#include "Source/Components/UIWaitingComponent.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Factory/IMxpUIComponentLoadListener.h"
#include "Source/Jobs/MxpUITaskManager.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"

namespace {
using Descriptor = MxpUIComponentDescriptor;

constexpr uint32_t kLeftTop = MxpUINode::kAlignLeft | MxpUINode::kAlignTop;
constexpr uint32_t kLeftMiddle = MxpUINode::kAlignLeft | MxpUINode::kAlignVCenter;
constexpr int kLabelButtonLabelLayer = 7;
constexpr int kButtonTextureCount = MxpUIComponentButton::kTextureCount;
constexpr int kStateButtonTextureCount = UIComponentStateButton::kTextureCount;

std::wstring FirstText(const Descriptor& descriptor) {
  return descriptor.texts.empty() ? std::wstring() : descriptor.texts[0];
}

std::wstring FirstName(const Descriptor& descriptor) {
  return descriptor.textureNames.empty() ? std::wstring() : descriptor.textureNames[0];
}

// Types 7 to 10 (text, text input, scroll indicator, waiting) load nothing for themselves. The
// waiting component gets its picture from an image component made by a nested CreateComponent.
bool HasTextures(uint32_t type) {
  return (type >= Descriptor::kTypeImage && type <= Descriptor::kTypeRadioButton) ||
         (type >= Descriptor::kTypeShapeButton && type <= Descriptor::kTypeAnalogClock);
}

// The sprites get no draw lock. The result is null when memory runs out, so callers have to check
// it.
MxpUINodeSprite* NewSprite(MxpUIEngine* engine) { return new (std::nothrow) MxpUINodeSprite(engine, nullptr); }

// Accepts null entries, so a group of parts of which some could not be allocated is released in
// one call.
void ReleaseAll(std::initializer_list<MxpUINode*> nodes) {
  for (MxpUINode* node : nodes) {
    if (node != nullptr) node->Release();
  }
}
}  // namespace

// On failure out is left untouched. The managers passed in are kept as plain pointers and are not
// deleted by the factory.
HRESULT MxpUIComponentFactory::CreateInstance(MxpUIComponentFactory** out, MxpUIEngine* engine,
                                              MxpUIInputManager* input, MxpUITaskManager* taskManager,
                                              MxpUIEffectManager* effects, UISoftKeyBarManager* softKeys,
                                              UITextureStretchManager* stretchManager) {
  if (out == nullptr) return E_INVALIDARG;
  auto* factory = new (std::nothrow)
      MxpUIComponentFactory(engine, input, taskManager, effects, softKeys, stretchManager);
  if (factory == nullptr) return E_OUTOFMEMORY;
  *out = factory;
  return S_OK;
}

MxpUIComponentFactory::MxpUIComponentFactory(MxpUIEngine* engine, MxpUIInputManager* input,
                                             MxpUITaskManager* taskManager, MxpUIEffectManager* effects,
                                             UISoftKeyBarManager* softKeys, UITextureStretchManager* stretchManager)
    : m_engine(engine),
      m_input(input),
      m_taskManager(taskManager),
      m_effects(effects),
      m_softKeys(softKeys),
      m_stretchManager(stretchManager),
      m_loader(engine, stretchManager) {}

MxpUIComponentFactory::~MxpUIComponentFactory() {
  {
    // Tasks the ring dropped when it stopped were never run.
    std::lock_guard<std::recursive_mutex> lock(m_tasksLock);
    // Deleting the records requires that no task can still be running, because DoTask uses its
    // record without the lock while decoding. Components still waiting are told that they have no
    // task owner, so they do not keep a pointer to this factory.
    for (Task* task : m_pendingTasks) {
      if (task->component != nullptr) task->component->SetTaskOwner(nullptr);
      delete task;
    }
    m_pendingTasks.clear();
  }
  TextureCache::Release();
}

// A task that is running counts as pending, because DoTask removes it after its textures are
// applied.
size_t MxpUIComponentFactory::GetPendingTaskCount() {
  std::lock_guard<std::recursive_mutex> lock(m_tasksLock);
  return m_pendingTasks.size();
}

HRESULT MxpUIComponentFactory::LoadTexture(const std::wstring& name, uint32_t flags, MxpUITexture** out, bool remote,
                                           int32_t width, int32_t height, uint32_t scaleMode) {
  return m_loader.LoadTexture(name, flags, out, remote, width, height, scaleMode);
}

HRESULT MxpUIComponentFactory::ParseTextureTemplate(const std::wstring& request, MxpUITexture** out) {
  return m_loader.ParseTextureTemplate(request, out);
}

HRESULT MxpUIComponentFactory::CreateComponent(MxpUIComponentDescriptor* descriptor, MxpUIComponent** out,
                                               bool asynchronous) {
  if (descriptor == nullptr || out == nullptr) return E_INVALIDARG;
  // Kept in a local because Build changes the caller's type code for a waiting component; the
  // texture test and Discard need the type first asked for.
  const uint32_t type = descriptor->typeCode;
  if (type < Descriptor::kTypeImage || type > Descriptor::kTypeAnalogClock) return E_INVALIDARG;
  // The parameter of a halo is turned into a component pointer by Build, so zero cannot be
  // accepted.
  if (type == Descriptor::kTypeHalo && descriptor->parameter == 0) return E_INVALIDARG;

  MxpUIComponent* component = nullptr;
  // Build stores the component as soon as it is allocated, so that a failure in a later step still
  // leaves something for Discard to release. The caller's out is set on success alone.
  HRESULT hr = Build(descriptor, &component, asynchronous);
  if (SUCCEEDED(hr) && HasTextures(type)) hr = StartTextures(*descriptor, component, asynchronous);
  if (FAILED(hr)) {
    Discard(component, type);
    return hr;
  }
  *out = component;
  return S_OK;
}

// A halo lets go of its content first, because that component belongs to the caller and was not
// made here.
void MxpUIComponentFactory::Discard(MxpUIComponent* component, uint32_t typeCode) {
  if (component == nullptr) return;
  if (typeCode == Descriptor::kTypeHalo) static_cast<UIComponentHalo*>(component)->SetContent(nullptr, false);
  component->Release();
}

// Sets out straight after the allocation, before a step that can fail. Parts already handed to the
// component go with it when CreateComponent discards it; parts not yet handed over have to be
// released here before returning.
HRESULT MxpUIComponentFactory::Build(MxpUIComponentDescriptor* descriptor, MxpUIComponent** out, bool asynchronous) {
  const Descriptor& d = *descriptor;
  switch (d.typeCode) {
    case Descriptor::kTypeImage:
    case Descriptor::kTypeRemoteImage: {
      auto* image = new (std::nothrow) MxpUIComponentImage(m_engine);
      if (image == nullptr) return E_OUTOFMEMORY;
      *out = image;
      image->SetSize(d.width, d.height);
      image->SetAlignment(d.alignment);
      // The texture task adds the sprite as a child.
      MxpUINodeSprite* sprite = NewSprite(m_engine);
      if (sprite == nullptr) return E_OUTOFMEMORY;
      image->SetSprite(sprite);
      return S_OK;
    }
    case Descriptor::kTypeButton:
    case Descriptor::kTypeLabelButton: {
      const bool labelled = d.typeCode == Descriptor::kTypeLabelButton;
      MxpUIComponentButton* button = labelled ? new (std::nothrow) UIComponentLabelButton(m_engine, m_input, m_effects)
                                              : new (std::nothrow) MxpUIComponentButton(m_engine, m_input, m_effects);
      if (button == nullptr) return E_OUTOFMEMORY;
      *out = button;
      button->SetSize(d.width, d.height);
      button->SetAlignment(d.alignment);
      MxpUINodeSprite* background = NewSprite(m_engine);
      MxpUINodeSprite* icon = NewSprite(m_engine);
      MxpUINodeSprite* backgroundFade = NewSprite(m_engine);
      MxpUINodeSprite* iconFade = NewSprite(m_engine);
      // The four sprites are allocated first and checked together, so the ones that succeeded are
      // released when another failed.
      if (background == nullptr || icon == nullptr || backgroundFade == nullptr || iconFade == nullptr) {
        ReleaseAll({background, icon, backgroundFade, iconFade});
        return E_OUTOFMEMORY;
      }
      button->SetSprites(background, icon, backgroundFade, iconFade);
      // The button receives the address of a member of this factory, so the factory has to outlive
      // its use of the loader.
      button->SetTextureLoader(&m_loader);
      if (!labelled) return S_OK;
      auto* label = new (std::nothrow) UIComponentText(m_engine);
      if (label == nullptr) return E_OUTOFMEMORY;
      // Drawn on the building thread: a button's label is short.
      label->SetRenderInBackground(false);
      label->SetSize(button->GetWidth(), button->GetHeight());
      label->SetAlignment(MxpUINode::kAlignCenter);
      // False keeps the size set above, so the label covers the button instead of shrinking to its
      // text.
      label->SetText(FirstText(d), false);
      label->SetLayer(kLabelButtonLabelLayer);
      // Centred in the button, which places it whenever it moves its icon.
      static_cast<UIComponentLabelButton*>(button)->SetLabel(label);
      return S_OK;
    }
    case Descriptor::kTypeCheckBox:
    case Descriptor::kTypeRadioButton: {
      // The cast gives both branches of the conditional a common type, which two unrelated derived
      // pointers would lack.
      UIComponentStateButton* button = d.typeCode == Descriptor::kTypeCheckBox
                                           ? static_cast<UIComponentStateButton*>(
                                                 new (std::nothrow) UIComponentCheckBox(m_engine, m_input))
                                           : new (std::nothrow) UIComponentRadioButton(m_engine, m_input);
      if (button == nullptr) return E_OUTOFMEMORY;
      *out = button;
      button->SetSize(d.width, d.height);
      button->SetAlignment(d.alignment);
      auto* label = new (std::nothrow) UIComponentText(m_engine);
      MxpUINodeSprite* box = NewSprite(m_engine);
      MxpUINodeSprite* mark = NewSprite(m_engine);
      // The parts belong to nobody until SetParts, so a partial failure releases them here.
      if (label == nullptr || box == nullptr || mark == nullptr) {
        ReleaseAll({label, box, mark});
        return E_OUTOFMEMORY;
      }
      // This alignment holds until LoadStateButton sets the three parts to left-top and lays them
      // out.
      label->SetAlignment(kLeftMiddle);
      // The label takes its text's size.
      label->SetText(FirstText(d), true);
      label->SetLayer(UIComponentStateButton::kLabelLayer);
      box->SetLayer(UIComponentStateButton::kBoxLayer);
      box->SetAlignment(kLeftTop);
      mark->SetLayer(UIComponentStateButton::kMarkLayer);
      mark->SetAlignment(kLeftTop);
      mark->ClearFlags(MxpUINode::kFlagVisible, false);
      button->SetParts(label, box, mark);
      return S_OK;
    }
    case Descriptor::kTypeText: {
      auto* text = new (std::nothrow) UIComponentText(m_engine);
      if (text == nullptr) return E_OUTOFMEMORY;
      *out = text;
      text->SetSize(d.width, d.height);
      text->SetAlignment(d.alignment);
      // Without a width the component takes the text's size.
      if (!d.texts.empty()) text->SetText(d.texts[0], d.width == 0);
      return S_OK;
    }
    case Descriptor::kTypeTextInput: {
      auto* input = new (std::nothrow) UIComponentTextInput(m_engine, m_effects, m_input, m_softKeys, FirstText(d));
      if (input == nullptr) return E_OUTOFMEMORY;
      *out = input;
      input->SetSize(d.width, d.height);
      input->SetAlignment(d.alignment);
      return S_OK;
    }
    case Descriptor::kTypeScrollIndicator: {
      auto* indicator = new (std::nothrow) UIComponentScrollIndicator(m_engine, m_effects);
      if (indicator == nullptr) return E_OUTOFMEMORY;
      *out = indicator;
      indicator->SetSize(d.width, d.height);
      indicator->SetAlignment(d.alignment);
      const HRESULT hr = indicator->Initialize();
      if (FAILED(hr)) return hr;
      // The sprites are placed by the size, which comes last.
      indicator->SetAlignment(d.alignment);
      indicator->SetSize(d.width, d.height);
      return S_OK;
    }
    case Descriptor::kTypeWaiting: {
      auto* waiting = new (std::nothrow) UIWaitingComponent(m_engine, m_effects);
      if (waiting == nullptr) return E_OUTOFMEMORY;
      *out = waiting;
      waiting->SetAlignment(d.alignment);
      waiting->SetSize(d.width, d.height);
      HRESULT hr = waiting->CreateFadeEffect();
      if (FAILED(hr)) {
        MXP_LOG_ERROR("Couldn't create the fade effect of a waiting indicator (0x%X)\n", static_cast<unsigned>(hr));
        return hr;
      }
      // The image is built from the caller's descriptor, which keeps the
      // type and alignment of the image.
      descriptor->typeCode = Descriptor::kTypeImage;
      descriptor->alignment = MxpUINode::kAlignCenter;
      MxpUIComponent* image = nullptr;
      // The image runs through the whole path by itself, with its own texture task when
      // asynchronous. If it fails, the nested call discards the image and the outer call discards
      // the waiting component.
      hr = CreateComponent(descriptor, &image, asynchronous);
      if (FAILED(hr)) return hr;
      waiting->SetImage(image);
      return S_OK;
    }
    case Descriptor::kTypeShapeButton:
    case Descriptor::kTypeShapeButton2:
    case Descriptor::kTypeShapeButtonWithInput: {
      // Type 13 gets the input manager; types 11 and 12 are built with null.
      MxpUIInputManager* input = d.typeCode == Descriptor::kTypeShapeButtonWithInput ? m_input : nullptr;
      auto* button = new (std::nothrow) UIComponentShapeButton(m_engine, input);
      if (button == nullptr) return E_OUTOFMEMORY;
      *out = button;
      button->SetSize(d.width, d.height);
      button->SetAlignment(d.alignment);
      return S_OK;
    }
    case Descriptor::kTypeHalo: {
      auto* halo = new (std::nothrow) UIComponentHalo(m_engine);
      if (halo == nullptr) return E_OUTOFMEMORY;
      *out = halo;
      halo->SetSize(d.width, d.height);
      halo->SetAlignment(d.alignment);
      // The number must be a valid MxpUIComponent pointer; nothing here can check more than that
      // it is not zero.
      halo->SetContent(reinterpret_cast<MxpUIComponent*>(d.parameter), false);
      return S_OK;
    }
    case Descriptor::kTypeAnalogClock: {
      auto* clock = new (std::nothrow) UIComponentAnalogClock(m_engine);
      if (clock == nullptr) return E_OUTOFMEMORY;
      *out = clock;
      clock->SetSize(d.width, d.height);
      clock->SetAlignment(d.alignment);
      return S_OK;
    }
    default:
      // Not reached from CreateComponent, whose range check admits types 1 to 15, and each of
      // these has a case above.
      return E_INVALIDARG;
  }
}

// Succeeds even when no image could be loaded; an error here means that the task could not be set
// up. A load failure shows as missing textures, or as success = false to a listener.
HRESULT MxpUIComponentFactory::StartTextures(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component,
                                             bool asynchronous) {
  if (!asynchronous) {
    // The caller holds the component until this returns: nothing to cancel.
    Task task{descriptor, component};
    LoadTextures(task);
    return S_OK;
  }
  Task* task = nullptr;
  try {
    task = new Task{descriptor, component, true};
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  {
    // The record is listed and the owner set before the task is queued. The worker may start at
    // once, and DoTask refuses a record that is not in the set. Setting the owner under the same
    // lock keeps it from coming after DoTask has already cleared it.
    std::lock_guard<std::recursive_mutex> lock(m_tasksLock);
    try {
      m_pendingTasks.insert(task);
    } catch (const std::bad_alloc&) {
      delete task;
      return E_OUTOFMEMORY;
    }
    component->SetTaskOwner(this);
  }
  // A ring that has stopped accepts a task and never runs it.
  if (m_taskManager != nullptr && m_taskManager->IsRunning()) {
    uint16_t id = 0;
    // The record travels as a number, and once queued it belongs to DoTask, which deletes it. It
    // must not be touched here after a successful AddTask.
    if (SUCCEEDED(m_taskManager->AddTask(static_cast<IMxpTaskListenerEx*>(this), &id,
                                         reinterpret_cast<uintptr_t>(task)))) {
      return S_OK;
    }
  }
  // Not queued: the textures are loaded here instead.
  DoTask(reinterpret_cast<uintptr_t>(task), 0);
  return S_OK;
}

HRESULT MxpUIComponentFactory::DoTask(uintptr_t parameter, uint16_t /*taskId*/) {
  Task* task = reinterpret_cast<Task*>(parameter);
  {
    std::lock_guard<std::recursive_mutex> lock(m_tasksLock);
    // The pointer is looked up by value before it is followed, so a record that was already
    // deleted is logged and not read.
    if (m_pendingTasks.count(task) == 0) {
      MXP_LOG_ERROR("Unknown texture task %p\n", static_cast<void*>(task));
      return S_OK;
    }
  }
  // The record stays listed while it runs, so that a release finds it.
  LoadTextures(*task);
  {
    // The record leaves the set under the lock, after which CancelComponentTask can no longer find
    // it and deleting it outside the lock is possible. The component may have been cancelled
    // during the load, hence the null test.
    std::lock_guard<std::recursive_mutex> lock(m_tasksLock);
    m_pendingTasks.erase(task);
    if (task->component != nullptr) task->component->SetTaskOwner(nullptr);
  }
  delete task;
  return S_OK;
}

// Clears the pointer and leaves the record in place, because the worker may be using it; the
// loader finds null at its next Hold and gives up. The mutex is recursive, so a listener called
// with the lock held can get here on the same thread without a deadlock.
void MxpUIComponentFactory::CancelComponentTask(MxpUIComponent* component) {
  if (component == nullptr) return;
  // Taking the lock waits for a task that is applying textures to it.
  std::lock_guard<std::recursive_mutex> lock(m_tasksLock);
  for (Task* task : m_pendingTasks) {
    if (task->component == component) task->component = nullptr;
  }
}

// Returns the component with the lock held in the caller's lock object, which keeps a cancellation
// waiting until that object ends. If the component is gone it returns null and unlocks. A task
// that is not queued takes no lock. The pointer of a queued task may be used only while the lock
// is held.
MxpUIComponent* MxpUIComponentFactory::Hold(Task& task, TaskLock& lock) {
  if (!task.queued) return task.component;
  lock = TaskLock(m_tasksLock);
  if (task.component == nullptr) lock.unlock();
  return task.component;
}

MxpUITexture* MxpUIComponentFactory::LoadAt(const MxpUIComponentDescriptor& descriptor, size_t position,
                                            uint32_t flags, bool remote, int32_t width, int32_t height,
                                            uint32_t scaleMode) {
  // The list of values acts as a count of leading positions to skip: with 2 values and 3 names,
  // positions 0 and 1 give null and position 2 is loaded. A skipped position and a failed load
  // look the same to the caller.
  if (position < descriptor.textureValues.size() || position >= descriptor.textureNames.size()) return nullptr;
  MxpUITexture* texture = nullptr;
  if (FAILED(LoadTexture(descriptor.textureNames[position], flags, &texture, remote, width, height, scaleMode))) {
    return nullptr;
  }
  return texture;
}

void MxpUIComponentFactory::LoadTextures(Task& task) {
  {
    // Released before its turn: nothing is decoded.
    TaskLock lock;
    // The lock ends with this block, so decoding does not hold up other threads. The component can
    // therefore vanish again, and each loader calls Hold once more before applying anything.
    if (Hold(task, lock) == nullptr) return;
  }
  switch (task.descriptor.typeCode) {
    case Descriptor::kTypeImage:
    case Descriptor::kTypeRemoteImage:
      LoadImage(task);
      break;
    case Descriptor::kTypeButton:
    case Descriptor::kTypeLabelButton:
      LoadButton(task);
      break;
    case Descriptor::kTypeCheckBox:
    case Descriptor::kTypeRadioButton:
      LoadStateButton(task);
      break;
    case Descriptor::kTypeShapeButton:
    case Descriptor::kTypeShapeButton2:
    case Descriptor::kTypeShapeButtonWithInput:
      LoadShapeButton(task);
      break;
    case Descriptor::kTypeHalo:
      LoadHalo(task);
      break;
    case Descriptor::kTypeAnalogClock:
      LoadClock(task);
      break;
    default:
      break;
  }
}

// Works in three steps: asks the listener with the component held, decodes without the lock, then
// holds the component again to apply the result. For a queued task the listener must stay valid
// until the task has ended.
void MxpUIComponentFactory::LoadImage(Task& task) {
  const Descriptor& descriptor = task.descriptor;
  IMxpUIComponentLoadListener* listener = descriptor.loadListener;
  // A listener may supply the image itself.
  bool supplied = false;
  if (listener != nullptr) {
    TaskLock lock;
    MxpUIComponent* component = Hold(task, lock);
    if (component == nullptr) return;
    supplied = listener->OnComponentLoading(component);
  }
  MxpFixed width = descriptor.width;
  MxpFixed height = descriptor.height;
  MxpUITexture* texture = nullptr;
  if (!supplied) {
    texture = LoadAt(descriptor, 0, descriptor.textureFlags, descriptor.typeCode == Descriptor::kTypeRemoteImage,
                     MxpFixedToInt(width), MxpFixedToInt(height), descriptor.scaleMode);
  }
  TaskLock lock;
  auto* image = static_cast<MxpUIComponentImage*>(Hold(task, lock));
  if (image == nullptr) {
    // Released meanwhile: the texture goes back.
    if (texture != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
    return;
  }
  // Stays false when the listener supplied the image, since nothing was loaded here;
  // OnComponentLoaded is still called, with success false.
  const bool success = texture != nullptr;
  if (success) {
    image->SetTexture(texture);
    // One missing dimension replaces both: 200 x 0 with a 64 x 48 texture becomes 64 x 48. Keeping
    // the aspect also takes the decoded size, so a request for 200 x 100 that decodes to 100 x 100
    // gives a component of 100 x 100. After a failed load the descriptor's size stays.
    if (width == 0 || height == 0 || descriptor.scaleMode == Descriptor::kScaleKeepAspect) {
      width = MxpIntToFixed(texture->GetWidth());
      height = MxpIntToFixed(texture->GetHeight());
    }
  }
  MxpUINodeSprite* sprite = image->GetSprite();
  if (sprite != nullptr) {
    // The sprite gets the size and alignment of the image, so both cover the same area around the
    // same point.
    sprite->SetSize(width, height);
    sprite->SetAlignment(image->GetAlignment());
  }
  image->SetSize(width, height);
  // The sprite joins the image after its texture, size and alignment are set, so a frame drawn
  // meanwhile does not show it half prepared. The parent test keeps it from being added twice.
  if (sprite != nullptr && sprite->GetParent() != image) image->AddChild(sprite);
  if (listener != nullptr) listener->OnComponentLoaded(success, FirstName(descriptor), image);
}

// Decodes count textures by position before taking the lock, leaving null where one is missing. On
// success the caller gets the references and the held lock. When the component is gone it returns
// null, and the references have already been given back, so the array must not be used. Sized
// loads pass the descriptor's flags, size and scale mode; the others pass zeros.
MxpUIComponent* MxpUIComponentFactory::LoadAndHold(Task& task, MxpUITexture** textures, size_t count, bool sized,
                                                   TaskLock& lock) {
  const Descriptor& d = task.descriptor;
  for (size_t i = 0; i < count; ++i) {
    textures[i] = sized ? LoadAt(d, i, d.textureFlags, false, MxpFixedToInt(d.width), MxpFixedToInt(d.height),
                                 d.scaleMode)
                        : LoadAt(d, i, 0, false, 0, 0, 0);
  }
  MxpUIComponent* component = Hold(task, lock);
  if (component == nullptr) {
    // Released meanwhile: the textures go back.
    for (size_t i = 0; i < count; ++i) {
      if (textures[i] != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(textures[i]);
    }
  }
  return component;
}

void MxpUIComponentFactory::LoadButton(Task& task) {
  const Descriptor& descriptor = task.descriptor;
  MxpUITexture* textures[kButtonTextureCount] = {};
  // Declared in this scope so that the lock taken in LoadAndHold lasts until the button is fully
  // updated.
  TaskLock lock;
  auto* button = static_cast<MxpUIComponentButton*>(LoadAndHold(task, textures, kButtonTextureCount, false, lock));
  if (button == nullptr) return;
  MxpFixed width = descriptor.width;
  MxpFixed height = descriptor.height;
  bool sized = width != 0 && height != 0;
  for (int slot = 0; slot < kButtonTextureCount; ++slot) {
    MxpUITexture* texture = textures[slot];
    // Missing names leave their slots untouched; slot numbers equal name positions, so a gap does
    // not shift the later textures.
    if (texture == nullptr) continue;
    button->SetSlotTexture(slot, texture);
    // Without a size the first texture loaded decides it.
    if (!sized) {
      // Both dimensions come from the texture even if one was given: 120 x 0 with a first texture
      // of 96 x 40 gives a button of 96 x 40. Later textures do not change it.
      width = MxpIntToFixed(texture->GetWidth());
      height = MxpIntToFixed(texture->GetHeight());
      sized = true;
    }
  }
  button->SetSize(width, height);
  // Shows the up textures (or those of a look the owner set meanwhile) and
  // centres the icon.
  button->UpdateAppearance(false);
}

void MxpUIComponentFactory::LoadStateButton(Task& task) {
  MxpUITexture* textures[kStateButtonTextureCount] = {};
  TaskLock lock;
  auto* button =
      static_cast<UIComponentStateButton*>(LoadAndHold(task, textures, kStateButtonTextureCount, false, lock));
  if (button == nullptr) return;
  for (int slot = 0; slot < kStateButtonTextureCount; ++slot) {
    if (textures[slot] != nullptr) button->SetSlotTexture(slot, textures[slot]);
  }
  button->UpdateAppearance();
  // The casts give the list one element type. The parts are aligned to left-top before LayOutParts
  // runs, which replaces the left-middle alignment the label got in Build.
  for (MxpUINode* part : {static_cast<MxpUINode*>(button->GetBoxSprite()),
                          static_cast<MxpUINode*>(button->GetMarkSprite()),
                          static_cast<MxpUINode*>(button->GetLabel())}) {
    if (part != nullptr) part->SetAlignment(kLeftTop);
  }
  button->LayOutParts(task.descriptor.height);
}

void MxpUIComponentFactory::LoadShapeButton(Task& task) {
  // The image, then the shape.
  MxpUITexture* textures[2] = {};
  TaskLock lock;
  auto* button = static_cast<UIComponentShapeButton*>(LoadAndHold(task, textures, 2, true, lock));
  // Either texture may be null here, when its name is missing or did not load.
  if (button != nullptr) button->SetTextures(textures[0], textures[1]);
}

void MxpUIComponentFactory::LoadHalo(Task& task) {
  const Descriptor& descriptor = task.descriptor;
  // With neither names nor values the halo is left as built, and the listener is not told.
  if (descriptor.textureNames.empty() && descriptor.textureValues.empty()) return;
  // On, then off.
  MxpUITexture* textures[2] = {};
  TaskLock lock;
  auto* halo = static_cast<UIComponentHalo*>(LoadAndHold(task, textures, 2, true, lock));
  if (halo == nullptr) return;
  halo->SetTextures(textures[0], textures[1]);
  // A halo without a size takes its first texture's (else the second's).
  halo->SetSize(descriptor.width, descriptor.height);
  if (descriptor.loadListener != nullptr) {
    // One of the two textures is enough to report success.
    descriptor.loadListener->OnComponentLoaded(textures[0] != nullptr || textures[1] != nullptr,
                                               FirstName(descriptor), halo);
  }
}

void MxpUIComponentFactory::LoadClock(Task& task) {
  // The face, the hour hand, the minute hand.
  MxpUITexture* textures[3] = {};
  TaskLock lock;
  auto* clock = static_cast<UIComponentAnalogClock*>(LoadAndHold(task, textures, 3, true, lock));
  if (clock == nullptr) return;
  // A clock without its sprites would not take the references over.
  if (clock->GetFaceSprite() == nullptr || clock->GetHourHandSprite() == nullptr ||
      clock->GetMinuteHandSprite() == nullptr) {
    // The component still exists here, so LoadAndHold has not given the references back and this
    // path has to do it.
    for (MxpUITexture* texture : textures) {
      if (texture != nullptr) TextureCache::GetInstance()->DecreaseRefCountInCache(texture);
    }
    return;
  }
  // Set before the size, because a size of 0 is resolved from the face texture.
  clock->SetTextures(textures[0], textures[1], textures[2]);
  // A clock made without a size takes its face's, hands included.
  clock->SetSize(task.descriptor.width, task.descriptor.height);
}
