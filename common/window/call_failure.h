// Why a call of the page's `api` failed, for the page's top document. It
// travels beside the call's statements, in order with them, and is none of
// them: a page that does not listen sees exactly what it saw before.
#pragma once

#include <string>
#include <string_view>

namespace bz {

struct CallFailure {
  // The call's script name: "unzipFile".
  std::string call;
  // The text of the log line the failure wrote, after its date and time.
  std::string reason;
};

// The name of the DOM event the top document receives.
inline constexpr std::string_view kCallFailureEvent = "brenikzarpfailure";

// The statement that dispatches the event on the page's top document, its
// detail {call, callback, reason}: callback is the error callback that comes
// right after it ("unzipFileOnError").
std::string CallFailureStatement(const CallFailure& failure);

}  // namespace bz
