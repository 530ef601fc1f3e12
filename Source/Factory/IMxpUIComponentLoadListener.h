// Told about the loading of a component's textures by the component
// factory: asked before an image is loaded (answering true means the
// listener supplies the image itself and the factory loads nothing), and
// told when an image's or a halo's texture task has ended. Calls come on
// the thread that runs the task: the page builder's thread for textures
// loaded at once, the UI task thread otherwise.
#pragma once

#include <string>

class MxpUIComponent;

class IMxpUIComponentLoadListener {
 public:
  virtual ~IMxpUIComponentLoadListener() = default;
  virtual bool OnComponentLoading(MxpUIComponent* component) { return false; }
  // success: a texture was set; name: the first texture name, or empty.
  virtual void OnComponentLoaded(bool success, const std::wstring& name, MxpUIComponent* component) {}
};
