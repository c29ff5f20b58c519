#include "install/place_product.h"

#include <stdio.h>  // RENAME_NOREPLACE

#include "common/syscall.h"
#include "fileops/move/swap_into_place.h"

namespace bz {

ErrorOr<void> PlaceProduct(int staging_fd,
                           std::string_view product,
                           int destination_fd,
                           std::string_view name,
                           Replace replace) {
  if (replace == Replace::kNo)
    return sys::RenameAt2(staging_fd, product, destination_fd, name, RENAME_NOREPLACE);
  auto displaced = TRY(SwapIntoPlace(staging_fd, product, destination_fd, name));
  // The fallback of file systems without an exchange sets the old entry
  // aside in the destination; it belongs with the staging folder's rest.
  if (displaced && (displaced->dir_fd != staging_fd || displaced->name != product))
    TRY(sys::RenameAt2(displaced->dir_fd, displaced->name, staging_fd, product, 0));
  return {};
}

}  // namespace bz
