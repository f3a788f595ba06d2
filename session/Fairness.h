// Provably fair dice: the formula every roll of a refereed match is drawn by, so that anyone can
// recompute a finished match's rolls from its record.
//
// When the match begins the server draws a secret `server_seed` and publishes its commitment,
// the lower-case hex of SHA-256(server_seed). Each member may add a `client_seed` before the
// first roll; the seeds, in seat order, are joined by ",". The k-th roll of the match (k = 0, 1,
// 2, ... over all seats, in the order drawn) is taken from
//     h = HMAC-SHA256(key = server_seed, message = "<room>:<k>:<client_seeds>")
// as 1 + (b mod 6) for the first byte b of h that is below 252; if no byte is, h becomes
// HMAC-SHA256(server_seed, h) and the bytes are looked at again. When the match ends the server
// reveals `server_seed`. docs/FAIRNESS.md has a worked example.
//
// On the standard library alone (the device checks a finished match too), so SHA-256 and HMAC
// are here in a few lines; the tests compare them with the published test vectors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session::fair {

using Digest = std::array<uint8_t, 32>;

Digest Sha256(std::string_view data);
Digest HmacSha256(std::string_view key, std::string_view message);

std::string Hex(std::string_view bytes);
std::string Hex(const Digest& d);
// Lower- or upper-case hex to bytes; nothing for an odd length or another character.
std::optional<std::string> FromHex(std::string_view hex);

// The commitment to a server seed: lower-case hex of its SHA-256.
std::string Commitment(std::string_view serverSeed);

// A member's client seed: up to 64 characters of [0-9A-Za-z] ("" is none).
constexpr size_t kMostClientSeed = 64;
bool ValidClientSeed(std::string_view seed);
// The members' seeds in seat order, joined by ",".
std::string JoinClientSeeds(const std::vector<std::string>& seeds);

// The value of the k-th roll of the match.
int Roll(std::string_view serverSeed, std::string_view room, uint64_t k, std::string_view clientSeeds);

}  // namespace session::fair
