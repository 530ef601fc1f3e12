// An effect callback bound to one object and one of its member functions:
//   new MxpUIEffectCallback<Page>(this, &Page::OnShowTransitionStep)
// The member function gets the event (update, started, finished) and the
// effect. Destroying the callback leaves the object alone.
#pragma once

#include "Source/UI/Effects/IMxpUIEffectCallback.h"

template <class T>
class MxpUIEffectCallback : public IMxpUIEffectCallback {
 public:
  using Handler = void (T::*)(int event, MxpUIEffect* effect);

  MxpUIEffectCallback(T* object, Handler handler) : m_object(object), m_handler(handler) {}

  void OnEffectEvent(int event, MxpUIEffect* effect) override {
    if (m_object != nullptr && m_handler != nullptr) (m_object->*m_handler)(event, effect);
  }

 private:
  T* m_object;
  Handler m_handler;
};
