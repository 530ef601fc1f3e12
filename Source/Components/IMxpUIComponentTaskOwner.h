// Whoever queued a task that will touch a component (the component
// factory's texture tasks). A component released before its task has run
// cancels it here, before anything of the component is freed.
#pragma once

class MxpUIComponent;

class IMxpUIComponentTaskOwner {
 public:
  // On the thread that destroys the component. Returns once no task of the
  // owner touches the component any more (a task that is applying its
  // results to it is waited for).
  virtual void CancelComponentTask(MxpUIComponent* component) = 0;

 protected:
  ~IMxpUIComponentTaskOwner() = default;
};
