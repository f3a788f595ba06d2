// A simulated ad: a full-screen card with the network's name, a countdown, and "Close".
#include <cmath>
#include <memory>

#include "art/art.h"
#include "scenes/game/ui.h"
#include "scenes/menu/economy_windows.h"
#include "match/StayOnTop.h"

namespace menu_scene {

namespace {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Counts the ad down in real time and tells the close whether it ran to its end.
class SimulatedAdCountdown : public eng::Component {
 public:
  double seconds = 5;
  bool rewarded = false;
  eng::Text* countdown = nullptr;
  std::function<void(bool)> closed;

  void Update() override {
    elapsed_ += device().unscaledDeltaTime();
    double left = seconds - elapsed_;
    if (left > 0)
      countdown->text = std::to_string(int(std::ceil(left)));
    else
      countdown->text = rewarded ? "Reward earned" : "Thanks for watching";
  }
  void Close() {
    if (!gameObject()->activeSelf()) return;
    gameObject()->SetActive(false);
    if (auto c = std::exchange(closed, nullptr)) c(elapsed_ >= seconds);
    // Removed on the next frame: the press that closes it is still running.
    auto* d = &device();
    auto* go = gameObject();
    d->Post([d, go] { d->Destroy(go); });
  }

 private:
  double elapsed_ = 0;
};

}  // namespace

void ShowSimulatedAd(eng::Device& device, svc::AdFormat format, const std::string& network, double seconds,
                     std::function<void(bool)> closed) {
  eng::BuildScope build(device);
  auto* ad = device.CreateObject("SimulatedAd");
  ad->DontDestroyOnLoad();  // an interstitial may open while the match scene is left
  ad->transform().Stretch();
  AddImage(ad, nullptr, eng::Color::RGB(0x101820), true);
  auto* timer = ad->AddComponent<SimulatedAdCountdown>();
  ad->AddComponent<match::StayOnTop>();
  timer->seconds = seconds;
  timer->rewarded = format == svc::AdFormat::Rewarded;
  timer->closed = std::move(closed);
  Label(ad, "Title", {0, 520}, {1000, 120}, "Simulated ad", 80, pal::kWhite, true);
  Label(ad, "Network", {0, 410}, {1000, 70}, network + " network", 40, pal::kGold);
  Picture(ad, "Picture", {0, 80}, {420, 420},
          art::Icon(format == svc::AdFormat::Rewarded ? art::IconKind::Video : art::IconKind::Star));
  timer->countdown = Label(ad, "Countdown", {0, -250}, {1000, 140}, std::to_string(int(std::ceil(seconds))), 90, pal::kWhite, true)
                         ->GetComponent<eng::Text>();
  TextButton(ad, "Close", {0, -560}, {340, 120}, "Close", pal::kRed, [timer] { timer->Close(); }, 48);
}

}  // namespace menu_scene
