// The record's JSON form and the data sync statement that carries it to the page.
#pragma once

#include <string>
#include <string_view>

#include "bridge/sys_api.h"
#include "common/window/value_statement.h"

namespace bz {

// {"DataPath":"…","OperativeSystem":"…","FileList":"…","ChosenFolder":"…",
//  "FileData":"…","Version":8} with no white space.
std::string RecordJson(const SysAPI& record);

// "<object>.data=J;if(<object>.render){<object>.render(J);}" with J the
// record's JSON, as a statement whose large text is FileData, which it views.
ValueStatement DataSync(std::string_view object_name, const SysAPI& record);

// The same statement's text, with J encoded once.
std::string DataSyncStatement(std::string_view object_name, const SysAPI& record);

}  // namespace bz
