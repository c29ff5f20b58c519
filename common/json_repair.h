// Making a text readable by a strict JSON reader without changing what a
// lenient one would read: each invalid UTF-8 byte becomes U+FFFD, and each
// escaped lone surrogate ("\ud800" with no partner) becomes "\ufffd".
#pragma once

#include <string>
#include <string_view>

namespace bz {

// `text` itself when it needs no repair, else the repaired copy kept in `storage`.
std::string_view RepairJsonText(std::string_view text, std::string& storage);

}  // namespace bz
