/*
 * Makes, locks, records and removes the hidden folders that installs unpack into. Create writes a
 * link in the data folder first, then makes the folder and locks a file in it. The destructor
 * undoes this in reverse, removing the folder before its record. RemoveLeft walks the records and
 * removes the folders whose lock it can take, so the lock tells a left folder from one in use.
 */
#include "install/staging_folder.h"

#include <fcntl.h>

#include <cinttypes>
#include <cstdio>

#include "common/remove_tree.h"
#include "common/syscall.h"

namespace bz {

namespace {

constexpr std::string_view kStagingPrefix = ".brenikzarp-install-";
// 64 random bits at four bits a digit give 16 hex digits.
constexpr std::size_t kRandomDigits = 16;
// In the data folder: a link per staging folder, named as it is.
constexpr std::string_view kRecordFolder = ".brenikzarp-installs";
constexpr std::string_view kLockName = ".lock";

// Zero padding keeps the length fixed, which IsStagingName relies on: a random value of 255 ends
// the name in "00000000000000ff".
ErrorOr<std::string> StagingName() {
  std::uint64_t random = 0;
  TRY(sys::GetRandom(&random, sizeof random));
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, random);
  return std::string(kStagingPrefix) + digits;
}

std::string WithSlash(std::string_view folder) {
  std::string path(folder);
  if (path.empty() || path.back() != '/')
    path.push_back('/');
  return path;
}

// With `create`, a records folder that exists already is no failure. Without it, a missing one is
// an error, which RemoveLeft takes as nothing to clean.
ErrorOr<UniqueFd> OpenRecords(std::string_view data_folder, bool create) {
  const std::string records = WithSlash(data_folder) + std::string(kRecordFolder);
  if (create) {
    auto made = sys::MkdirAt(AT_FDCWD, records, 0700);
    if (made.is_error() && made.error().code() != EEXIST)
      return made.error();
  }
  return sys::OpenAt(AT_FDCWD, records, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// Removes the staging folder a record leads to when nobody holds its lock;
// true when the record may go (the folder went, or was never there).
bool RemoveWhenLeft(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (target.empty() || target.front() != '/' || slash == std::string::npos)
    return true;
  const std::string name = target.substr(slash + 1);
  // Checked before anything is opened or removed: a record leading to a folder of another name
  // loses only itself, and its target stays.
  if (!IsStagingName(name))
    return true;
  // For a target directly below the root, slash is 0 and the substring would be empty, hence "/".
  auto parent =
      sys::OpenAt(AT_FDCWD, slash == 0 ? "/" : target.substr(0, slash), O_PATH | O_DIRECTORY);
  // Only ENOENT lets the record go. After another error, such as a denied access, the folder may
  // still exist, so its record stays for a later start.
  if (parent.is_error())
    return parent.error().code() == ENOENT;
  auto folder = sys::OpenAt(parent->get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (folder.is_error())
    return folder.error().code() == ENOENT;
  auto lock = sys::OpenAt(folder->get(), kLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!lock.is_error()) {
    // A lock held elsewhere, or one that can't be tried, leaves folder and record alone. Once
    // taken, it stays held until this function returns, thus through the removal below.
    auto locked = sys::TryLockFile(lock->get());
    if (locked.is_error() || !locked.value())
      return false;
  } else if (lock.error().code() != ENOENT) {
    return false;
  }
  // A folder without its lock file is one whose making was cut short.
  return !RemoveTreeAt(parent->get(), name).is_error();
}

}  // namespace

bool IsStagingName(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + kRandomDigits || !name.starts_with(kStagingPrefix))
    return false;
  for (char c : name.substr(kStagingPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

ErrorOr<std::unique_ptr<StagingFolder>> StagingFolder::Create(int destination_fd,
                                                              std::string_view destination,
                                                              std::string_view data_folder) {
  // A descriptor of its own lets the staging folder outlive the caller's `destination_fd`; the
  // destructor needs it to remove the folder.
  auto destination_copy = TRY(sys::Duplicate(destination_fd));
  auto records = TRY(OpenRecords(data_folder, true));
  const std::string name = TRY(StagingName());
  const std::string path = WithSlash(destination) + name;
  // The record comes first: a program killed at any later moment leaves a
  // folder the next start can find.
  TRY(sys::SymlinkAt(path, records.get(), name));
  const std::string record_folder = WithSlash(data_folder) + std::string(kRecordFolder);
  // Making the folder fails if the name is taken, so an existing folder is never adopted; then
  // only the record just written is withdrawn.
  auto made = sys::MkdirAt(destination_fd, name, 0700);
  if (made.is_error()) {
    (void)sys::UnlinkAt(records.get(), name, 0);
    return made.error();
  }
  // The lambda gathers the failures of opening and locking, since TRY returns from it and not from
  // Create, so one place below undoes folder and record.
  auto opened = [&]() -> ErrorOr<std::pair<UniqueFd, UniqueFd>> {
    auto folder = TRY(sys::OpenAt(destination_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    auto lock = TRY(sys::OpenAt(folder.get(), kLockName,
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool locked = TRY(sys::TryLockFile(lock.get()));
    if (!locked)
      return Error::FromSyscall("fcntl", EAGAIN, path);
    return std::make_pair(std::move(folder), std::move(lock));
  }();
  if (opened.is_error()) {
    (void)RemoveTreeAt(destination_fd, name);
    (void)sys::UnlinkAt(records.get(), name, 0);
    return opened.error();
  }
  auto [folder, lock] = opened.release_value();
  return std::unique_ptr<StagingFolder>(new StagingFolder(
      std::move(destination_copy), name, path, std::move(folder), std::move(lock), record_folder));
}

StagingFolder::StagingFolder(UniqueFd destination,
                             std::string name,
                             std::string path,
                             UniqueFd folder,
                             UniqueFd lock,
                             std::string record_folder)
    : destination_(std::move(destination)),
      name_(std::move(name)),
      path_(std::move(path)),
      folder_(std::move(folder)),
      lock_(std::move(lock)),
      record_folder_(std::move(record_folder)) {}

StagingFolder::~StagingFolder() {
  // Only this descriptor is closed early; lock_ and destination_ are members, closed after the
  // body has run.
  folder_.Reset();
  // Removed whole while the lock is held, so no start-up cleaning of another
  // window takes part; what cannot go keeps its record for the next start.
  if (RemoveTreeAt(destination_.get(), name_).is_error())
    return;
  (void)sys::UnlinkAt(AT_FDCWD, record_folder_ + "/" + name_, 0);
}

void StagingFolder::RemoveLeft(std::string_view data_folder) {
  auto records = OpenRecords(data_folder, false);
  if (records.is_error())
    return;
  auto entries = sys::ReadFolder(records->get());
  if (entries.is_error())
    return;
  for (const sys::FolderEntry& entry : entries.value()) {
    // Entries with other names are not records and stay untouched.
    if (!IsStagingName(entry.name))
      continue;
    auto target = sys::ReadLinkAt(records->get(), entry.name);
    if (target.is_error())
      continue;
    if (RemoveWhenLeft(target.value()))
      (void)sys::UnlinkAt(records->get(), entry.name, 0);
  }
}

}  // namespace bz
