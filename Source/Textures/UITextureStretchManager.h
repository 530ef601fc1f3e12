// The stretchable frames by name, read from a template file: UTF-8 (or
// UTF-16LE) text, with or without a byte-order mark. Each line of the file,
// ended by LF or CRLF, is "<name>:<image>|<columns>|<rows>", a
// column or row entry being "<pixels>:no" (keeps its size) or
// "<pixels>:repeat" (grows), at most
// UITextureStretchTemplate::kMaxCells cells in all; lines shorter than 3
// characters and lines starting with ';' are skipped. GetTemplate
// builds a composite texture of any size a template allows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"

class MxpUIEngine;
class MxpUITexture;
class UITextureStretchTemplate;

class UITextureStretchManager {
 public:
  // Template files larger than this are refused.
  static constexpr uint32_t kMaxFileBytes = 1u << 20;

  // The engine makes the cell textures; without one, templates can be read
  // and measured but not built.
  explicit UITextureStretchManager(MxpUIEngine* engine);
  // Destroys every template (and so its cell textures).
  ~UITextureStretchManager();
  UITextureStretchManager(const UITextureStretchManager&) = delete;
  UITextureStretchManager& operator=(const UITextureStretchManager&) = delete;

  // Reads a template file (device path). Images are looked up as
  // imageFolder + '\' + image, or as written when imageFolder is empty.
  // Once a line is bad the rest is still checked but no more templates are
  // added, and the result is E_FAIL. A file that cannot be opened adds
  // nothing and gives S_OK.
  HRESULT AddDataFromFile(const std::wstring& path, const std::wstring& imageFolder);
  // The template file of a screen set beside the library: the module
  // folder, "\Resources", subFolder ("\WVGA" or "\QVGA"), then
  // "\q_StretchTemplates.txt" for the small screen or "\StretchTemplates.txt";
  // images from the same folder.
  HRESULT AddDataFromResources(const std::wstring& subFolder, bool qvga);

  // A new composite texture of the named template at width x height, owned
  // by the caller. E_FAIL for an unknown name.
  HRESULT GetTemplate(const std::wstring& name, int width, int height, MxpUITexture** out);

  // The templates read so far (they live as long as the manager).
  std::vector<std::wstring> GetTemplateNames();
  UITextureStretchTemplate* FindTemplate(const std::wstring& name);

 private:
  HRESULT AddTemplate(const std::wstring& nameAndImage, const std::wstring& columns, const std::wstring& rows,
                      const std::wstring& imageFolder);

  std::map<std::wstring, UITextureStretchTemplate*> m_templates;
  plat::CriticalSection m_lock;
  MxpUIEngine* m_engine;
};
