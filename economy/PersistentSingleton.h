// Base of a component that exists once per device and survives scene loads. Reading Instance()
// takes the registered one, else one found in the loaded scenes, else makes a hidden object
// with a new component. A second component of the kind destroys its object.
#pragma once

#include <string>
#include <typeinfo>

#include "services/engine.h"

template <class T>
class PersistentSingleton : public eng::Component {
 public:
  static T* Instance() { return Instance(eng::Device::current()); }
  static T* Instance(eng::Device& device) {
    auto& slot = device.Singleton<Slot>();
    if (slot._instance) return slot._instance;
    if (auto* found = device.FindObjectOfType<T>()) {
      slot._instance = found;
      return found;
    }
    auto* go = device.CreateObject(std::string("PersistentSingleton ") + typeid(T).name());
    go->DontDestroyOnLoad();
    return go->AddComponent<T>();  // its Awake registers it
  }
  static bool Exists(eng::Device& device) { return device.Singleton<Slot>()._instance != nullptr; }

  void Awake() override {
    auto& slot = device().template Singleton<Slot>();
    if (slot._instance && slot._instance != this) {
      eng::Log("Singleton Destroy: " + gameObject()->name());
      duplicate_ = true;
      device().Destroy(gameObject());
      return;
    }
    slot._instance = static_cast<T*>(this);
    if (!gameObject()->parent()) gameObject()->DontDestroyOnLoad();
    SingletonAwake();
  }
  void OnDestroy() override {
    auto& slot = device().template Singleton<Slot>();
    if (slot._instance == this) slot._instance = nullptr;
    if (!duplicate_) SingletonDestroy();
  }

 protected:
  // The component's own start and end, for the registered instance only.
  virtual void SingletonAwake() {}
  virtual void SingletonDestroy() {}
  bool duplicate() const { return duplicate_; }

 private:
  struct Slot {
    T* _instance = nullptr;
  };
  bool duplicate_ = false;
};
