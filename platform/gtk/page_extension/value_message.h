// How the window hands the page's process a large text (platform/gtk/handed_value.h):
// a message to the page extension (platform/gtk/page_extension/), with the
// text in a sealed memory file. The extension makes the page's string of it
// there in one step and gives it to the shim, so the UI thread neither makes a
// script value of the text nor copies it into a message.
#pragma once

namespace bz {

inline constexpr const char* kValueMessage = "brenikzarp-value";
// (form, document, record, size, again):
// - form: ValueForm as a number;
// - document: the address of the document the statement is for; a document
//   at another address gets nothing;
// - record: for a data sync, the record's JSON with an empty FileData; else
//   empty;
// - size: the text's size in bytes, which its file holds;
// - again: true when the message has no file and the text is the one of the
//   FileData assignment the extension applied last in the same document.
// The reply is a boolean: applied, or to be evaluated after all as its statement.
inline constexpr const char* kValueMessageType = "(usstb)";

// The events that give the page's shim a value, dispatched on the document
// from the extension's own script world: FileData, the data sync's record, and
// the FileData of the data sync that follows it.
inline constexpr const char* kFileDataEvent = "external-invoke-file-data";
inline constexpr const char* kDataSyncEvent = "external-invoke-data-sync";
inline constexpr const char* kSyncFileDataEvent = "external-invoke-sync-file-data";

}  // namespace bz
