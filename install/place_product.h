// Putting an unpacked product in its place by one rename: into an empty
// place, or, when replacing is allowed, in exchange for what stands there.
#pragma once

#include <string_view>

#include "common/result.h"

namespace bz {

enum class Replace { kNo, kYes };

// Moves `product` in the folder `staging_fd` to `name` in `destination_fd`
// (both on one volume). With Replace::kNo an entry at the target fails the
// move with EEXIST. With Replace::kYes that entry is exchanged with the
// product, so that it stands at `product` in the staging folder afterwards,
// for the caller to remove. On failure both stay where they were.
ErrorOr<void> PlaceProduct(int staging_fd,
                           std::string_view product,
                           int destination_fd,
                           std::string_view name,
                           Replace replace);

}  // namespace bz
