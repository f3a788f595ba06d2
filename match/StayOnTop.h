// Keeps a root object drawn over everything, also over a scene loaded after it (the store's
// sheet, a simulated ad and the notice toast outlive scene changes, as the phone's own would).
#pragma once

#include "services/engine.h"

namespace match {

class StayOnTop : public eng::Component {
 public:
  void Update() override {
    const auto& roots = device().roots();
    if (raising_ || roots.empty() || roots.back().get() == gameObject()) return;
    // Moved at the start of the next frame, not while this frame walks the roots.
    raising_ = true;
    auto* d = &device();
    auto* go = gameObject();
    d->Post([this, d, go] {
      for (auto& r : d->roots())
        if (r.get() == go && !go->destroyed()) {
          go->SetAsLastSibling();
          raising_ = false;
        }
    });
  }

 private:
  bool raising_ = false;
};

}  // namespace match
