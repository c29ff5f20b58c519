// Saving the payload of a base64 data address as a file beneath the data folder.
#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"

namespace bz {

// Where the payload of `data_address` starts: one character (the comma) behind
// the first "base64", or, without that marker, behind the first six characters.
// Positions count characters, not bytes. nullopt when the text ends before it.
std::optional<std::string_view> DataAddressPayload(std::string_view data_address);

// Decodes the payload of `data_address` and writes the bytes to `name` beneath
// `data_folder` as WriteFileBeneath does. A payload that starts behind the end
// fails before anything is created or emptied; a payload with a fault is cut
// there (DecodeBase64Part) and what came before it is written.
ErrorOr<void> DoWriteFile(std::string_view data_folder,
                          std::string_view name,
                          std::string_view data_address);

}  // namespace bz
