// A device with a full-canvas root and children placed by their centre in canvas units: the
// common ground of the tests that press or draw on a screen without a window.
#pragma once

#include <functional>
#include <string>

#include "services/engine.h"

namespace testsupport {

struct CanvasScene {
  eng::Device device;
  eng::GameObject* canvas = nullptr;

  // `under` makes what is drawn below the canvas (it runs before the canvas is made).
  explicit CanvasScene(const std::function<void(eng::Device&)>& under = {}) {
    if (under) under(device);
    canvas = device.CreateObject("Canvas");
    canvas->transform().Stretch();
  }

  // Placed by its centre in canvas units, or at an offset from the parent's pivot.
  eng::GameObject* place(const std::string& name, float cx, float cy, float w, float h, eng::GameObject* parent = nullptr) {
    auto* go = device.CreateObject(name, parent ? parent : canvas);
    auto& t = go->transform();
    if (!parent) t.anchorMin = t.anchorMax = {0, 0};
    t.anchoredPosition = {cx, cy};
    t.sizeDelta = {w, h};
    return go;
  }
};

}  // namespace testsupport
