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

bool HasTextures(uint32_t type) {
  return (type >= Descriptor::kTypeImage && type <= Descriptor::kTypeRadioButton) ||
         (type >= Descriptor::kTypeShapeButton && type <= Descriptor::kTypeAnalogClock);
}

MxpUINodeSprite* NewSprite(MxpUIEngine* engine) { return new (std::nothrow) MxpUINodeSprite(engine, nullptr); }

void ReleaseAll(std::initializer_list<MxpUINode*> nodes) {
  for (MxpUINode* node : nodes) {
    if (node != nullptr) node->Release();
  }
}
}  // namespace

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
    std::lock_guard<std::mutex> lock(m_tasksLock);
    for (Task* task : m_pendingTasks) delete task;
    m_pendingTasks.clear();
  }
  TextureCache::Release();
}

size_t MxpUIComponentFactory::GetPendingTaskCount() {
  std::lock_guard<std::mutex> lock(m_tasksLock);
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
  const uint32_t type = descriptor->typeCode;
  if (type < Descriptor::kTypeImage || type > Descriptor::kTypeAnalogClock) return E_INVALIDARG;
  if (type == Descriptor::kTypeHalo && descriptor->parameter == 0) return E_INVALIDARG;

  MxpUIComponent* component = nullptr;
  HRESULT hr = Build(descriptor, &component, asynchronous);
  if (SUCCEEDED(hr) && HasTextures(type)) hr = StartTextures(*descriptor, component, asynchronous);
  if (FAILED(hr)) {
    Discard(component, type);
    return hr;
  }
  *out = component;
  return S_OK;
}

void MxpUIComponentFactory::Discard(MxpUIComponent* component, uint32_t typeCode) {
  if (component == nullptr) return;
  if (typeCode == Descriptor::kTypeHalo) static_cast<UIComponentHalo*>(component)->SetContent(nullptr, false);
  component->Release();
}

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
      if (background == nullptr || icon == nullptr || backgroundFade == nullptr || iconFade == nullptr) {
        ReleaseAll({background, icon, backgroundFade, iconFade});
        return E_OUTOFMEMORY;
      }
      button->SetSprites(background, icon, backgroundFade, iconFade);
      button->SetTextureLoader(&m_loader);
      if (!labelled) return S_OK;
      auto* label = new (std::nothrow) UIComponentText(m_engine);
      if (label == nullptr) return E_OUTOFMEMORY;
      // Drawn on the building thread: a button's label is short.
      label->SetRenderInBackground(false);
      label->SetSize(button->GetWidth(), button->GetHeight());
      label->SetAlignment(MxpUINode::kAlignCenter);
      label->SetText(FirstText(d), false);
      label->SetLayer(kLabelButtonLabelLayer);
      // Centred in the button, which places it whenever it moves its icon.
      static_cast<UIComponentLabelButton*>(button)->SetLabel(label);
      return S_OK;
    }
    case Descriptor::kTypeCheckBox:
    case Descriptor::kTypeRadioButton: {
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
      if (label == nullptr || box == nullptr || mark == nullptr) {
        ReleaseAll({label, box, mark});
        return E_OUTOFMEMORY;
      }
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
      hr = CreateComponent(descriptor, &image, asynchronous);
      if (FAILED(hr)) return hr;
      waiting->SetImage(image);
      return S_OK;
    }
    case Descriptor::kTypeShapeButton:
    case Descriptor::kTypeShapeButton2:
    case Descriptor::kTypeShapeButtonWithInput: {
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
      return E_INVALIDARG;
  }
}

HRESULT MxpUIComponentFactory::StartTextures(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component,
                                             bool asynchronous) {
  if (!asynchronous) {
    LoadTextures(descriptor, component);
    return S_OK;
  }
  Task* task = nullptr;
  try {
    task = new Task{descriptor, component};
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(m_tasksLock);
    try {
      m_pendingTasks.insert(task);
    } catch (const std::bad_alloc&) {
      delete task;
      return E_OUTOFMEMORY;
    }
  }
  // A ring that has stopped accepts a task and never runs it.
  if (m_taskManager != nullptr && m_taskManager->IsRunning()) {
    uint16_t id = 0;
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
    std::lock_guard<std::mutex> lock(m_tasksLock);
    if (m_pendingTasks.erase(task) == 0) {
      MXP_LOG_ERROR("Unknown texture task %p\n", static_cast<void*>(task));
      return S_OK;
    }
  }
  LoadTextures(task->descriptor, task->component);
  delete task;
  return S_OK;
}

MxpUITexture* MxpUIComponentFactory::LoadAt(const MxpUIComponentDescriptor& descriptor, size_t position,
                                            uint32_t flags, bool remote, int32_t width, int32_t height,
                                            uint32_t scaleMode) {
  if (position < descriptor.textureValues.size() || position >= descriptor.textureNames.size()) return nullptr;
  MxpUITexture* texture = nullptr;
  if (FAILED(LoadTexture(descriptor.textureNames[position], flags, &texture, remote, width, height, scaleMode))) {
    return nullptr;
  }
  return texture;
}

void MxpUIComponentFactory::LoadTextures(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component) {
  if (component == nullptr) return;
  switch (descriptor.typeCode) {
    case Descriptor::kTypeImage:
    case Descriptor::kTypeRemoteImage:
      LoadImage(descriptor, component);
      break;
    case Descriptor::kTypeButton:
    case Descriptor::kTypeLabelButton:
      LoadButton(descriptor, component);
      break;
    case Descriptor::kTypeCheckBox:
    case Descriptor::kTypeRadioButton:
      LoadStateButton(descriptor, component);
      break;
    case Descriptor::kTypeShapeButton:
    case Descriptor::kTypeShapeButton2:
    case Descriptor::kTypeShapeButtonWithInput: {
      const int32_t width = MxpFixedToInt(descriptor.width);
      const int32_t height = MxpFixedToInt(descriptor.height);
      MxpUITexture* image = LoadAt(descriptor, 0, descriptor.textureFlags, false, width, height, descriptor.scaleMode);
      MxpUITexture* shape = LoadAt(descriptor, 1, descriptor.textureFlags, false, width, height, descriptor.scaleMode);
      static_cast<UIComponentShapeButton*>(component)->SetTextures(image, shape);
      break;
    }
    case Descriptor::kTypeHalo:
      LoadHalo(descriptor, component);
      break;
    case Descriptor::kTypeAnalogClock:
      LoadClock(descriptor, component);
      break;
    default:
      break;
  }
}

void MxpUIComponentFactory::LoadImage(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component) {
  auto* image = static_cast<MxpUIComponentImage*>(component);
  IMxpUIComponentLoadListener* listener = descriptor.loadListener;
  // A listener may supply the image itself.
  const bool supplied = listener != nullptr && listener->OnComponentLoading(image);
  MxpFixed width = descriptor.width;
  MxpFixed height = descriptor.height;
  bool success = false;
  if (!supplied) {
    MxpUITexture* texture =
        LoadAt(descriptor, 0, descriptor.textureFlags, descriptor.typeCode == Descriptor::kTypeRemoteImage,
               MxpFixedToInt(width), MxpFixedToInt(height), descriptor.scaleMode);
    if (texture != nullptr) {
      image->SetTexture(texture);
      success = true;
      if (width == 0 || height == 0 || descriptor.scaleMode == Descriptor::kScaleKeepAspect) {
        width = MxpIntToFixed(texture->GetWidth());
        height = MxpIntToFixed(texture->GetHeight());
      }
    }
  }
  MxpUINodeSprite* sprite = image->GetSprite();
  if (sprite != nullptr) {
    sprite->SetSize(width, height);
    sprite->SetAlignment(image->GetAlignment());
  }
  image->SetSize(width, height);
  if (sprite != nullptr && sprite->GetParent() != image) image->AddChild(sprite);
  if (listener != nullptr) listener->OnComponentLoaded(success, FirstName(descriptor), image);
}

void MxpUIComponentFactory::LoadButton(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component) {
  auto* button = static_cast<MxpUIComponentButton*>(component);
  MxpFixed width = descriptor.width;
  MxpFixed height = descriptor.height;
  bool sized = width != 0 && height != 0;
  for (int slot = 0; slot < kButtonTextureCount; ++slot) {
    MxpUITexture* texture = LoadAt(descriptor, static_cast<size_t>(slot), 0, false, 0, 0, 0);
    if (texture == nullptr) continue;
    button->SetSlotTexture(slot, texture);
    // Without a size the first texture loaded decides it.
    if (!sized) {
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

void MxpUIComponentFactory::LoadStateButton(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component) {
  auto* button = static_cast<UIComponentStateButton*>(component);
  for (int slot = 0; slot < kStateButtonTextureCount; ++slot) {
    MxpUITexture* texture = LoadAt(descriptor, static_cast<size_t>(slot), 0, false, 0, 0, 0);
    if (texture != nullptr) button->SetSlotTexture(slot, texture);
  }
  button->UpdateAppearance();
  for (MxpUINode* part : {static_cast<MxpUINode*>(button->GetBoxSprite()),
                          static_cast<MxpUINode*>(button->GetMarkSprite()),
                          static_cast<MxpUINode*>(button->GetLabel())}) {
    if (part != nullptr) part->SetAlignment(kLeftTop);
  }
  button->LayOutParts(descriptor.height);
}

void MxpUIComponentFactory::LoadHalo(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component) {
  if (descriptor.textureNames.empty() && descriptor.textureValues.empty()) return;
  auto* halo = static_cast<UIComponentHalo*>(component);
  const int32_t width = MxpFixedToInt(descriptor.width);
  const int32_t height = MxpFixedToInt(descriptor.height);
  MxpUITexture* on = LoadAt(descriptor, 0, descriptor.textureFlags, false, width, height, descriptor.scaleMode);
  MxpUITexture* off = LoadAt(descriptor, 1, descriptor.textureFlags, false, width, height, descriptor.scaleMode);
  halo->SetTextures(on, off);
  // A halo without a size takes its first texture's (else the second's).
  halo->SetSize(descriptor.width, descriptor.height);
  if (descriptor.loadListener != nullptr) {
    descriptor.loadListener->OnComponentLoaded(on != nullptr || off != nullptr, FirstName(descriptor), halo);
  }
}

void MxpUIComponentFactory::LoadClock(const MxpUIComponentDescriptor& descriptor, MxpUIComponent* component) {
  auto* clock = static_cast<UIComponentAnalogClock*>(component);
  // A clock without its sprites would not take the references over.
  if (clock->GetFaceSprite() == nullptr || clock->GetHourHandSprite() == nullptr ||
      clock->GetMinuteHandSprite() == nullptr) {
    return;
  }
  const int32_t width = MxpFixedToInt(descriptor.width);
  const int32_t height = MxpFixedToInt(descriptor.height);
  MxpUITexture* face = LoadAt(descriptor, 0, descriptor.textureFlags, false, width, height, descriptor.scaleMode);
  MxpUITexture* hour = LoadAt(descriptor, 1, descriptor.textureFlags, false, width, height, descriptor.scaleMode);
  MxpUITexture* minute = LoadAt(descriptor, 2, descriptor.textureFlags, false, width, height, descriptor.scaleMode);
  clock->SetTextures(face, hour, minute);
  // A clock made without a size takes its face's, hands included.
  clock->SetSize(descriptor.width, descriptor.height);
}
