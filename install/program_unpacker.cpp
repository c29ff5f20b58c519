/*
 * Adapts UnpackArchive to the Unpacker signature, passing stop flag, arrival gate and progress
 * through its options and splitting an entry's name off a bare error text.
 */
#include "fileops/unzip/unpack_archive.h"
#include "install/installer.h"

namespace bz {

Unpacker ProgramUnpacker() {
  return [](int archive, const std::string& folder, const StopFlag& stop,
            const std::function<void(const UnpackCount&)>& count,
            const ArrivalGate& arrived) -> ErrorOr<void> {
    UnpackOptions options;
    options.stop = &stop;
    options.arrived = arrived;
    options.progress = [&count](const UnpackProgress& progress) {
      count(UnpackCount{progress.entries_done, progress.entries_total, progress.bytes_done,
                        progress.bytes_total});
    };
    auto unpacked = UnpackArchive(archive, folder, options);
    // An error with a system code or a path passes through unchanged.
    if (!unpacked.is_error() || unpacked.error().code() != 0 || !unpacked.error().path().empty())
      return unpacked;
    // A damaged entry's text begins with the entry's name.
    const std::string& text = unpacked.error().call();
    // "a/b.txt: bad data" becomes the path "a/b.txt" and the text "bad data".
    const std::size_t colon = text.find(": ");
    if (colon == std::string::npos)
      return unpacked;
    return Error::FromSyscall(text.substr(colon + 2), 0, text.substr(0, colon));
  };
}

}  // namespace bz
