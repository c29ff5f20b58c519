#include "install/installer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nettle/sha2.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/loopback_http_server.h"
#include "tests/unit/posted_reports.h"
#include "tests/unit/test_archive.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Everything beneath `folder`, "name" or "name/" for a folder, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = fs::relative(it->path(), folder).string();
    if (it->is_directory() && !it->is_symlink())
      name.push_back('/');
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Stands in for the extraction: the archive's text is "file:TEXT" for one
// file of that text, or "damaged:ENTRY" for an archive whose ENTRY fails.
ErrorOr<void> FakeUnpack(int archive,
                         const std::string& folder,
                         const StopFlag& stop,
                         const std::function<void(const UnpackCount&)>& count,
                         const ArrivalGate&) {
  std::string text(4096, '\0');
  const ssize_t read = ::pread(archive, text.data(), text.size(), 0);
  text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  if (stop.IsSet())
    return Error::FromSyscall("write", ECANCELED);
  if (text.rfind("damaged:", 0) == 0) {
    std::ofstream(folder + "/before.txt") << "written before the damage";
    return Error::FromSyscall("inflate", 0, text.substr(8));
  }
  fs::create_directories(folder + "/share/demo");
  std::ofstream(folder + "/share/demo/song.txt") << text.substr(text.find(':') + 1);
  count(UnpackCount{1, 1, text.size(), text.size()});
  return {};
}

// The installer's reports, run on the test's thread as a UI thread would.
struct Reports {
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

struct Installing {
  test::TempFolder temp;
  std::string data = temp.Path("data/");
  std::string destination = temp.Path("apps");
  Reports reports;
  std::function<void(std::uint64_t, InstallPhase)> before_phase;
  std::unique_ptr<Installer> installer;

  explicit Installing(Unpacker unpack = &FakeUnpack) {
    fs::create_directories(data);
    InstallerSettings settings;
    settings.post = reports.posted.Post();
    settings.unpack = std::move(unpack);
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
    reports.outcome.reset();
    installer->Install(id, std::move(request), reports.Listener());
    EXPECT_TRUE(reports.Wait());
    return reports.outcome.value_or(InstallFailure{"no answer", "", "", 0});
  }

  // Waits until what the installer does after a success (removing what the
  // product replaced) is done.
  void Settle() { installer.reset(); }
};

std::string NameOf(const InstallOutcome& outcome) {
  const auto* failure = std::get_if<InstallFailure>(&outcome);
  return failure != nullptr ? failure->name : "done";
}

TEST(InstallerTest, AnArchiveOfTheDataFolderLandsWholeInItsOwnFolder) {
  Installing setup;
  setup.temp.WriteFile("data/packs/tool-1.2.zip", "file:one");
  const InstallOutcome outcome = setup.Run(setup.FromData("packs/tool-1.2.zip"));
  ASSERT_EQ(NameOf(outcome), "done");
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
  setup.Settle();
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
  request.source = server.Url("/releases/tool.zip?v=2");
  request.from_address = true;
  request.data_folder = setup.data;
  request.destination = "~/apps";
  request.home = setup.temp.path();
  const InstallOutcome outcome = setup.Run(request);
  ASSERT_EQ(NameOf(outcome), "done");
  setup.Settle();
  EXPECT_EQ(std::get<InstallDone>(outcome).size, 15u);
  EXPECT_EQ(setup.temp.ReadFile("apps/tool/share/demo/song.txt"), "downloaded");
  EXPECT_EQ(Tree(setup.destination),
            (std::vector<std::string>{"tool/", "tool/share/", "tool/share/demo/",
                                      "tool/share/demo/song.txt"}));
}

// The answer of a server that stores `body` under `etag` and answers the
// ranges a request asks for ("bytes=-N", "bytes=A-", "bytes=A-B").
test::HttpResponse Ranged(const test::HttpRequest& request,
                          const std::string& body,
                          const std::string& etag) {
  test::HttpResponse response;
  response.headers.emplace_back("Accept-Ranges", "bytes");
  response.headers.emplace_back("ETag", etag);
  const std::string range = request.Header("range");
  if (range.rfind("bytes=", 0) != 0) {
    response.body = body;
    return response;
  }
  const std::string asked = range.substr(6);
  const std::size_t dash = asked.find('-');
  std::size_t start = 0;
  std::size_t end = body.size() - 1;
  if (dash == 0) {
    start = body.size() - std::min(body.size(), std::stoul(asked.substr(1)));
  } else {
    start = std::stoul(asked.substr(0, dash));
    if (dash + 1 < asked.size())
      end = std::stoul(asked.substr(dash + 1));
  }
  response.status = 206;
  response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                     std::to_string(end) + "/" +
                                                     std::to_string(body.size()));
  response.body = body.substr(start, end - start + 1);
  return response;
}

// A product whose entries span several reads of the download.
std::string ProductArchive(const test::TempFolder& folder) {
  std::vector<test::TestEntry> entries = {{"bin/", "", 040755},
                                          {"bin/tool", "#!/bin/sh\n", 0100755},
                                          {"lib/libx.so", "libx.so.1", 0120777}};
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text.clear();
    for (int line = 0; line < 4000; ++line)
      text += "entry " + std::to_string(i) + " line " + std::to_string(line * 7919 % 10007) + "\n";
    entries.push_back({"share/" + std::to_string(i) + ".txt", text});
  }
  std::string noise(3 << 20, '\0');
  unsigned state = 1;
  for (char& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  entries.push_back({"lib/libx.so.1", noise});
  test::WriteArchive(folder.Path("made/tool.zip"), entries);
  std::ifstream in(folder.Path("made/tool.zip"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Sha256Of(const std::string& body) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, body.size(), reinterpret_cast<const std::uint8_t*>(body.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex.push_back("0123456789abcdef"[byte >> 4]);
    hex.push_back("0123456789abcdef"[byte & 15]);
  }
  return hex;
}

// How a server answers the requests of one install.
enum class Serves { kRanges, kWholeOnly, kChangesBetween };

struct Served {
  InstallOutcome outcome;
  std::vector<test::HttpRequest> requests;
  std::map<std::string, std::string> tree;  // path to mode and content, or link
  bool unpacking_began_while_held = false;
};

// Installs the product from `serves`. The streamed download's request of
// the whole archive (the one that asks If-Match) sends its first bytes and
// holds the rest back until the unpacking has begun, or until the archive
// is asked for the ordinary way.
Served ServeAndInstall(Serves serves, std::optional<std::string> sha256 = std::nullopt) {
  Installing setup(ProgramUnpacker());
  const std::string body = ProductArchive(setup.temp);
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool unpacking = false;
  bool ordinary = false;
  test::LoopbackHttpServer server([&](const test::HttpRequest& request) {
    const bool whole = request.Header("range").empty();
    const bool streamed = !request.Header("if-match").empty();
    const std::string etag = serves == Serves::kChangesBetween && whole ? "\"v2\"" : "\"v1\"";
    test::HttpResponse response;
    if (serves == Serves::kWholeOnly)
      response.body = body;
    else
      response = Ranged(request, body, etag);
    std::lock_guard lock(mutex);
    if (streamed) {
      response.hold_after = 64 * 1024;
      holding = true;
    } else if (whole) {
      ordinary = true;
      changed.notify_all();
    }
    return response;
  });
  Served served;
  setup.before_phase = [&](std::uint64_t, InstallPhase phase) {
    if (phase != InstallPhase::kUnpack)
      return;
    std::lock_guard lock(mutex);
    served.unpacking_began_while_held = holding;
    unpacking = true;
    changed.notify_all();
  };
  std::thread releaser([&] {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 30s, [&] { return unpacking || ordinary; });
    holding = false;
    server.Release();
  });
  InstallRequest request;
  request.source = server.Url("/tool.zip");
  request.from_address = true;
  request.data_folder = setup.data;
  request.destination = setup.destination;
  request.sha256 = sha256 ? *sha256 : Sha256Of(body);
  request.size = body.size();
  served.outcome = setup.Run(request);
  releaser.join();
  setup.Settle();
  served.requests = server.Requests();
  const std::string root = setup.destination + "/tool";
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      served.tree[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      served.tree[name] = std::to_string(static_cast<int>(fs::status(it->path()).permissions())) +
                          " " + setup.temp.ReadFile("apps/tool/" + name);
    else
      served.tree[name] = "folder";
  }
  // Nothing hidden is left beside the product.
  EXPECT_EQ(Tree(setup.destination).size(), served.tree.empty() ? 0u : served.tree.size() + 1);
  return served;
}

TEST(InstallerTest, AnArchiveIsUnpackedWhileItArrivesWhereTheServerAnswersRanges) {
  const Served streamed = ServeAndInstall(Serves::kRanges);
  ASSERT_EQ(NameOf(streamed.outcome), "done");
  EXPECT_TRUE(streamed.unpacking_began_while_held);
  // The archive's end first, then the whole archive once.
  ASSERT_GE(streamed.requests.size(), 2u);
  EXPECT_EQ(streamed.requests[0].Header("range").rfind("bytes=-", 0), 0u);
  EXPECT_EQ(streamed.requests.back().Header("range"), "");
  EXPECT_EQ(streamed.requests.back().Header("if-match"), "\"v1\"");

  // What it unpacks is what the archive unpacked after its download is.
  const Served whole = ServeAndInstall(Serves::kWholeOnly);
  ASSERT_EQ(NameOf(whole.outcome), "done");
  EXPECT_FALSE(whole.unpacking_began_while_held);
  EXPECT_EQ(streamed.tree, whole.tree);
  EXPECT_EQ(streamed.tree.at("lib/libx.so"), "-> libx.so.1");
  EXPECT_EQ(streamed.tree.size(), 46u);
}

TEST(InstallerTest, AnArchiveThatChangesBetweenItsRequestsIsDownloadedWholeFirst) {
  const Served changed = ServeAndInstall(Serves::kChangesBetween);
  ASSERT_EQ(NameOf(changed.outcome), "done");
  EXPECT_FALSE(changed.unpacking_began_while_held);
  EXPECT_EQ(changed.tree.size(), 46u);
}

TEST(InstallerTest, AStreamedArchiveWithAnotherChecksumPlacesNothing) {
  const Served wrong = ServeAndInstall(Serves::kRanges, std::string(64, '0'));
  EXPECT_EQ(NameOf(wrong.outcome), "ChecksumError");
  EXPECT_TRUE(wrong.unpacking_began_while_held);
  EXPECT_TRUE(wrong.tree.empty());
}

TEST(InstallerTest, RemovalTakesLinksAsLinks) {
  Installing setup;
  setup.temp.WriteFile("outside/keep.txt", "keep");
  setup.temp.WriteFile("data/old/a/b.txt", "b");
  fs::create_symlink(setup.temp.Path("outside"), setup.data + "old/a/out");
  Reports& reports = setup.reports;
  setup.installer->Remove(2, RemoveRequest{setup.data, "old"}, reports.Listener());
  ASSERT_TRUE(reports.Wait());
  EXPECT_EQ(NameOf(*reports.outcome), "done");
  EXPECT_FALSE(fs::exists(setup.data + "old"));
  EXPECT_EQ(setup.temp.ReadFile("outside/keep.txt"), "keep");

  reports.outcome.reset();
  setup.installer->Remove(3, RemoveRequest{setup.data, "../outside"}, reports.Listener());
  ASSERT_TRUE(reports.Wait());
  EXPECT_EQ(NameOf(*reports.outcome), "NameError");
  EXPECT_EQ(setup.temp.ReadFile("outside/keep.txt"), "keep");
}

}  // namespace
}  // namespace bz
