// The advertising networks by the names the priority list uses. Only ADMOB, VIDEO_NETWORK and
// APPLOVIN name a network; any other value is never ready and is passed over.
#pragma once

enum class AdsNetworkType { SKIP = 0, ADMOB = 1, VIDEO_NETWORK = 2, APPLOVIN = 3, DISABLE_ADS = 99 };
