// Pictures kept on disk between runs, inside the art folder. See UseDiskCache in art.h.
#pragma once

#include <string>

#include "services/engine.h"

namespace art::detail {

// The kept picture of `key`, or nothing (no cache folder, no file, or a file that is not a
// whole picture of this key).
eng::PicturePtr LoadKept(const std::string& key);
// Keeps a picture under `key`; failures are ignored (the picture is drawn again next time).
void Keep(const std::string& key, const eng::Picture& picture);

}  // namespace art::detail
