/*
 * Ties the player to the current device, one per device.
 */
#include "accounts/LocalPlayer.h"

LocalPlayer& LocalPlayer::Instance() { return eng::Device::current().Singleton<LocalPlayer>(); }
