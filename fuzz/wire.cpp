// The wire decoder: whatever it accepts encodes again and decodes to a value that encodes the
// same (bytes are compared, not values: a NaN is never equal to itself).
#include "common/wire/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = srv::wire::decode(data, size);
  if (!value) return 0;
  auto bytes = srv::wire::encode(*value);
  auto again = srv::wire::decode(bytes.data(), bytes.size());
  if (!again || srv::wire::encode(*again) != bytes) __builtin_trap();
  (void)srv::wire::closeNotice(*value);
  return 0;
}
