/*
 * Runs whole installs and removals in a temporary folder and checks what is left on disk. Each
 * test fills an Installing, whose Installer unpacks with FakeUnpack instead of a real archive
 * reader. Run starts a request and then executes the posted reports on the test's thread until an
 * outcome arrives. Work that follows a success is waited for with Settle, which must come before a
 * look at the final tree.
 */
#include "install/installer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/loopback_http_server.h"
#include "tests/unit/posted_reports.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Everything beneath `folder`, "name" or "name/" for a folder, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  // The error code overload gives the end iterator for a folder that cannot be opened, so a
  // missing folder yields an empty list instead of an exception.
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = fs::relative(it->path(), folder).string();
    // is_directory follows links, so a link to a folder needs the second test to be listed without
    // a slash.
    if (it->is_directory() && !it->is_symlink())
      name.push_back('/');
    names.push_back(name);
  }
  // Directory order is unspecified; sorting makes the list comparable with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// Stands in for the extraction: the archive's text is "file:TEXT" for one
// file of that text, or "damaged:ENTRY" for an archive whose ENTRY fails.
ErrorOr<void> FakeUnpack(int archive,
                         const std::string& folder,
                         const StopFlag& stop,
                         const std::function<void(const UnpackCount&)>& count) {
  std::string text(4096, '\0');
  // pread reads from offset 0 whatever the descriptor's position, so it does not matter where
  // earlier reading or writing left it.
  const ssize_t read = ::pread(archive, text.data(), text.size(), 0);
  text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  // Looked at once, before anything is written: a stop set later does not interrupt this
  // unpacking.
  if (stop.IsSet())
    return Error::FromSyscall("write", ECANCELED);
  if (text.rfind("damaged:", 0) == 0) {
    // Leaves a file behind before failing, so a failed install has something partial to clear
    // away.
    std::ofstream(folder + "/before.txt") << "written before the damage";
    return Error::FromSyscall("inflate", 0, text.substr(8));
  }
  fs::create_directories(folder + "/share/demo");
  // Takes what follows the first colon, so "file:new" puts "new" into the song.
  std::ofstream(folder + "/share/demo/song.txt") << text.substr(text.find(':') + 1);
  count(UnpackCount{1, 1, text.size(), text.size()});
  return {};
}

// The installer's reports, run on the test's thread as a UI thread would.
struct Reports {
  // Both callbacks hold `this`, so the Reports must stay in place until the last report has run.
  InstallListener Listener() {
    return {[this](const InstallProgress& progress) { phases.push_back(progress.phase); },
            [this](const InstallOutcome& result) { outcome = result; }};
  }

  // Runs reports until the outcome has come; false after the deadline.
  bool Wait() {
    return posted.RunUntil([this] { return outcome.has_value(); },
                           std::chrono::steady_clock::now() + 60s);
  }

  test::PostedReports posted;
  std::optional<InstallOutcome> outcome;
  std::vector<InstallPhase> phases;
};

// The order of members matters. `temp` comes first because the paths are made from it, and
// `installer` comes last so that it is destroyed first, while the reports and folders it works
// with still exist.
struct Installing {
  test::TempFolder temp;
  std::string data = temp.Path("data/");
  std::string destination = temp.Path("apps");
  Reports reports;
  std::function<void(std::uint64_t, InstallPhase)> before_phase;
  std::unique_ptr<Installer> installer;

  Installing() {
    fs::create_directories(data);
    InstallerSettings settings;
    settings.post = reports.posted.Post();
    settings.unpack = &FakeUnpack;
    // The hook looks up `before_phase` at each call, so a test can set it after construction, as
    // long as it does so before Run. Left empty, it does nothing.
    settings.before_phase = [this](std::uint64_t id, InstallPhase phase) {
      if (before_phase)
        before_phase(id, phase);
    };
    installer = std::make_unique<Installer>(std::move(settings));
  }

  InstallRequest FromData(std::string name) {
    InstallRequest request;
    request.source = std::move(name);
    request.data_folder = data;
    request.destination = destination;
    return request;
  }

  InstallOutcome Run(InstallRequest request, std::uint64_t id = 1) {
    // An outcome left from an earlier run would end the wait at once. If none comes in time, the
    // "no answer" failure stands in, so the caller never reads an empty optional.
    reports.outcome.reset();
    installer->Install(id, std::move(request), reports.Listener());
    EXPECT_TRUE(reports.Wait());
    return reports.outcome.value_or(InstallFailure{"no answer", "", "", 0});
  }

  // Waits until what the installer does after a success (removing what the
  // product replaced) is done.
  void Settle() { installer.reset(); }
};

// Turns either kind of outcome into one string, so a failed comparison prints the name of the
// error.
std::string NameOf(const InstallOutcome& outcome) {
  const auto* failure = std::get_if<InstallFailure>(&outcome);
  return failure != nullptr ? failure->name : "done";
}

TEST(InstallerTest, AnArchiveOfTheDataFolderLandsWholeInItsOwnFolder) {
  Installing setup;
  setup.temp.WriteFile("data/packs/tool-1.2.zip", "file:one");
  const InstallOutcome outcome = setup.Run(setup.FromData("packs/tool-1.2.zip"));
  ASSERT_EQ(NameOf(outcome), "done");
  // This destroys the installer, so no Run may follow on the same setup.
  setup.Settle();
  EXPECT_EQ(std::get<InstallDone>(outcome).path, setup.destination + "/tool-1.2");
  EXPECT_EQ(Tree(setup.destination),
            (std::vector<std::string>{"tool-1.2/", "tool-1.2/share/", "tool-1.2/share/demo/",
                                      "tool-1.2/share/demo/song.txt"}));
  // The archive stays where the page put it; no record of the staging stays.
  EXPECT_TRUE(fs::exists(setup.data + "packs/tool-1.2.zip"));
  EXPECT_TRUE(Tree(setup.data + ".brenikzarp-installs").empty());
}

TEST(InstallerTest, EachFailureLeavesTheDestinationAsItWas) {
  struct Case {
    const char* what;
    const char* archive;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
    Replace replace;
    const char* name;
    const char* path;  // the failure's; "apps/..." lies in the temporary folder
  };
  const std::string zeros(64, '0');
  // The first three cases allow replacing, so the existing product cannot be what stops them.
  // "file:two" is eight bytes long, which a required size of 3 contradicts.
  const Case cases[] = {
      {"an entry is damaged", "damaged:lib/core.so", std::nullopt, std::nullopt, Replace::kYes,
       "ArchiveError", "lib/core.so"},
      {"the checksum differs", "file:two", zeros, std::nullopt, Replace::kYes, "ChecksumError", ""},
      {"the size differs", "file:two", std::nullopt, 3, Replace::kYes, "SizeError", ""},
      {"the product is there and may not be replaced", "file:two", std::nullopt, std::nullopt,
       Replace::kNo, "ExistsError", "apps/tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installing setup;
    // The product "tool" already stands where "tool.zip" would land, so any trace of the failed
    // install shows up beside or inside it.
    setup.temp.WriteFile("apps/tool/old.txt", "old");
    setup.temp.WriteFile("data/tool.zip", c.archive);
    InstallRequest request = setup.FromData("tool.zip");
    request.sha256 = c.sha256;
    request.size = c.size;
    request.replace = c.replace;
    const InstallOutcome outcome = setup.Run(request);
    EXPECT_EQ(NameOf(outcome), c.name);
    if (const auto* failure = std::get_if<InstallFailure>(&outcome)) {
      EXPECT_FALSE(failure->message.empty());
      const std::string path(c.path);
      // The temporary folder's name is known only at run time, so the table holds "apps/..." and
      // the full path is made here. Other paths, such as the damaged entry's, are compared as they
      // are.
      EXPECT_EQ(failure->path, path.starts_with("apps/") ? setup.temp.Path(path) : path);
    }
    EXPECT_EQ(Tree(setup.destination), (std::vector<std::string>{"tool/", "tool/old.txt"}));
    EXPECT_TRUE(Tree(setup.data + ".brenikzarp-installs").empty());
  }
}

TEST(InstallerTest, AReplacedProductGoesOnlyOnceTheNewOneStandsInItsPlace) {
  Installing setup;
  setup.temp.WriteFile("apps/tool/old.txt", "old");
  setup.temp.WriteFile("data/tool.zip", "file:new");
  InstallRequest request = setup.FromData("tool.zip");
  request.replace = Replace::kYes;
  ASSERT_EQ(NameOf(setup.Run(request)), "done");
  // The old product may still be being removed when success is reported; without this wait the
  // tree could hold remains of it.
  setup.Settle();
  // old.txt must be missing: the new product takes the old one's place and is not merged into it.
  EXPECT_EQ(Tree(setup.destination),
            (std::vector<std::string>{"tool/", "tool/share/", "tool/share/demo/",
                                      "tool/share/demo/song.txt"}));
}

TEST(InstallerTest, ACancelBeforeThePlaceLeavesNothingAndOneAfterItComesTooLate) {
  for (InstallPhase phase : {InstallPhase::kUnpack, InstallPhase::kPlace}) {
    SCOPED_TRACE(std::string(InstallPhaseName(phase)));
    Installing setup;
    setup.temp.WriteFile("apps/tool/old.txt", "old");
    setup.temp.WriteFile("data/tool.zip", "file:new");
    // Cancelling from the hook puts the cancel right before the chosen phase, with no dependence
    // on timing. Just before kPlace it still has to win and keep the old product.
    setup.before_phase = [&](std::uint64_t id, InstallPhase now) {
      if (now == phase)
        setup.installer->Cancel(id);
    };
    InstallRequest request = setup.FromData("tool.zip");
    request.replace = Replace::kYes;
    EXPECT_EQ(NameOf(setup.Run(request)), "AbortError");
    EXPECT_EQ(Tree(setup.destination), (std::vector<std::string>{"tool/", "tool/old.txt"}));
  }
}

TEST(InstallerTest, ADownloadedArchiveGoesWithItsStagingFolder) {
  test::LoopbackHttpServer server([](const test::HttpRequest&) {
    test::HttpResponse response;
    response.body = "file:downloaded";
    return response;
  });
  Installing setup;
  InstallRequest request;
  // The query is not part of the product's name: "tool.zip?v=2" must land in "tool".
  request.source = server.Url("/releases/tool.zip?v=2");
  request.from_address = true;
  request.data_folder = setup.data;
  // With `home` set to the temporary folder, "~/apps" is the same folder as `setup.destination`,
  // which is the one examined below.
  request.destination = "~/apps";
  request.home = setup.temp.path();
  const InstallOutcome outcome = setup.Run(request);
  ASSERT_EQ(NameOf(outcome), "done");
  setup.Settle();
  // The size is that of "file:downloaded", 15 bytes, not the 10 of the song's text.
  EXPECT_EQ(std::get<InstallDone>(outcome).size, 15u);
  EXPECT_EQ(setup.temp.ReadFile("apps/tool/share/demo/song.txt"), "downloaded");
  // Comparing the exact tree also shows that neither the archive nor a staging folder stays in the
  // destination.
  EXPECT_EQ(Tree(setup.destination),
            (std::vector<std::string>{"tool/", "tool/share/", "tool/share/demo/",
                                      "tool/share/demo/song.txt"}));
}

TEST(InstallerTest, RemovalTakesLinksAsLinks) {
  Installing setup;
  setup.temp.WriteFile("outside/keep.txt", "keep");
  setup.temp.WriteFile("data/old/a/b.txt", "b");
  // The link leads out of the folder being removed; a removal that followed it would delete
  // keep.txt.
  fs::create_symlink(setup.temp.Path("outside"), setup.data + "old/a/out");
  Reports& reports = setup.reports;
  setup.installer->Remove(2, RemoveRequest{setup.data, "old"}, reports.Listener());
  ASSERT_TRUE(reports.Wait());
  EXPECT_EQ(NameOf(*reports.outcome), "done");
  EXPECT_FALSE(fs::exists(setup.data + "old"));
  EXPECT_EQ(setup.temp.ReadFile("outside/keep.txt"), "keep");

  // Without this, Wait would return at once with the first removal's outcome.
  reports.outcome.reset();
  // The name climbs out of the data folder to one that exists, so it has to be refused with the
  // folder untouched.
  setup.installer->Remove(3, RemoveRequest{setup.data, "../outside"}, reports.Listener());
  ASSERT_TRUE(reports.Wait());
  EXPECT_EQ(NameOf(*reports.outcome), "NameError");
  EXPECT_EQ(setup.temp.ReadFile("outside/keep.txt"), "keep");
}

}  // namespace
}  // namespace bz
