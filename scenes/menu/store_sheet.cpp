// The simulated store's confirmation sheet, drawn over everything like a phone's store sheet.
#include <memory>

#include "art/art.h"
#include "scenes/game/ui.h"
#include "scenes/menu/economy_windows.h"
#include "match/StayOnTop.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void ShowStoreSheet(eng::Device& device, const svc::ProductInfo& product, std::function<void(bool)> answer) {
  eng::BuildScope build(device);
  auto* sheet = device.CreateObject("StoreSheet");
  sheet->DontDestroyOnLoad();  // a purchase outlives a scene change, as the store's own sheet does
  sheet->transform().Stretch();
  sheet->AddComponent<match::StayOnTop>();
  AddImage(sheet, nullptr, pal::kDim, true);
  auto* panel = Anchored(sheet, "Panel", {0.5f, 0.f}, {0, 330}, {1080, 660});
  AddImage(panel, art::RoundedRect(1080, 660, 48, pal::kWindow), {1, 1, 1, 1}, true);
  Label(panel, "Store", {0, 250}, {1000, 70}, "Simulated store", 36, pal::kInk);
  Picture(panel, "Icon", {-390, 90}, {150, 150}, art::Icon(art::IconKind::Shop));
  Label(panel, "Title", {90, 120}, {700, 80}, product.title.empty() ? product.id : product.title, 48, pal::kInk, true,
        eng::TextAnchor::MiddleLeft);
  Label(panel, "Price", {90, 50}, {700, 70}, product.localizedPrice, 44, pal::kInk, false, eng::TextAnchor::MiddleLeft);
  auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
  auto close = [sheet, once](bool buy) {
    if (!sheet->activeSelf()) return;
    sheet->SetActive(false);
    // Removed on the next frame: the press that closes it is still running.
    auto* d = &sheet->device();
    d->Post([d, sheet] { d->Destroy(sheet); });
    if (auto a = std::exchange(*once, nullptr)) a(buy);
  };
  TextButton(panel, "Buy", {-220, -150}, {380, 130}, "Buy", pal::kGreen, [close] { close(true); }, 50);
  TextButton(panel, "Cancel", {220, -150}, {380, 130}, "Cancel", pal::kRed, [close] { close(false); }, 50);
}

}  // namespace menu_scene
