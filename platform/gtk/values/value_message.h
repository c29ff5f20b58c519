// How the window hands the page's process a large text (platform/gtk/values/handed_value.h):
// messages to the page extension (platform/gtk/page_extension/), with the
// text in sealed memory files, a part in each. The extension makes the page's
// string of each part as it comes and gives the whole to the shim, so the UI
// thread neither makes a script value of the text nor copies it into a
// message, and the page's process works on one part while the next is made.
#pragma once

namespace bz {

// A part of a text, in the order made: (document, value, size) and the
// part's file. The extension makes the part's string as it comes and joins
// it to the parts of the same value before it; no reply.
// - document: the address of the document the value is for;
// - value: the number the window gives the value, the same in its parts and
//   in the message that applies it;
// - size: the part's size in bytes, which its file holds.
inline constexpr const char* kValuePartMessage = "brenikzarp-value-part";
inline constexpr const char* kValuePartMessageType = "(stt)";

// A value to apply: (form, document, record, again, value, parts).
// - form: ValueForm as a number;
// - document: the address of the document the statement is for; a document
//   at another address gets nothing;
// - record: for a data sync, the record's JSON with an empty FileData; else
//   empty;
// - again: true when the text is the one of the FileData assignment the
//   extension applied last in the same document, and no parts came for it;
// - value, parts: else the text is the one of the `parts` parts of `value`
//   that came before, joined.
// The reply is a boolean: applied, or to be evaluated after all as its statement.
inline constexpr const char* kValueMessage = "brenikzarp-value";
inline constexpr const char* kValueMessageType = "(ussbtu)";

// The events that give the page's shim a value, dispatched on the document
// from the extension's own script world: FileData, the data sync's record, and
// the FileData of the data sync that follows it.
inline constexpr const char* kFileDataEvent = "external-invoke-file-data";
inline constexpr const char* kDataSyncEvent = "external-invoke-data-sync";
inline constexpr const char* kSyncFileDataEvent = "external-invoke-sync-file-data";

}  // namespace bz
