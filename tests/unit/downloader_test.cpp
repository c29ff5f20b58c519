/*
 * Drives a real Downloader against an HTTP server on the loopback interface and checks what it
 * reports, what it asked the server for and what it left on disk. A test sets how the server
 * answers, starts a download into a temporary folder and runs the posted reports until an outcome
 * is there. Most tests keep the downloader in an inner block, so that it is gone before the folder
 * is checked, while Reports, whose address its listener holds, outlives it.
 */
#include "downloads/downloader.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/syscall.h"
#include "tests/unit/loopback_http_server.h"
#include "tests/unit/posted_reports.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackHttpServer;
using test::ServeFile;

// Each RunUntil call gets the full time anew. It is spent only when a report fails to come, so a
// passing test does not wait for it.
constexpr auto kDeadline = 60s;

// The headers are a list of pairs, not a map, so that one answer can carry the same name twice, as
// the two Set-Cookie headers of the cookie test do.
HttpResponse Respond(int status,
                     std::vector<std::pair<std::string, std::string>> headers,
                     std::string body) {
  HttpResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = std::move(body);
  return response;
}

std::string Sha256Of(const std::string& bytes) {
  // The length is passed because the bytes may hold zeros: Payload with no salt starts with one,
  // and a hash up to the terminator would cover nothing. The digest comes back in lowercase hex.
  gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, bytes.data(),
                                             static_cast<gssize>(bytes.size()));
  std::string text = hex;
  g_free(hex);
  return text;
}

// Bytes that show where a piece of them went: no two 4-byte groups alike.
std::string Payload(std::size_t size, char salt = 0) {
  std::string bytes(size, '\0');
  // i * 131 alone would repeat every 256 bytes; i / 251 shifts the pattern as it goes on. The salt
  // moves every byte by the same amount, so payloads with salts 1 and 2 differ at every offset
  // they share.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 251 + static_cast<std::size_t>(salt)) & 0xff);
  return bytes;
}

// The reports of one download, as the listener's thread would see them.
struct Reports {
  // Both callbacks write through this, so the object must neither move nor go away while a
  // downloader can still report to it.
  DownloadListener Listener() {
    return {[this](std::uint64_t received, std::optional<std::uint64_t> total) {
              progress.emplace_back(received, total);
            },
            [this](const DownloadOutcome& result) { outcome = result; }};
  }

  // Runs reports until `done` holds.
  void RunUntil(const std::function<bool()>& done) {
    // The test's own thread does the waiting: the listener's callbacks run inside this call, so
    // progress and outcome change only while a test is in here.
    ASSERT_TRUE(posted.RunUntil(done, std::chrono::steady_clock::now() + kDeadline))
        << "no report in time";
  }
  void RunUntilFinished() {
    RunUntil([this] { return outcome.has_value(); });
  }

  test::PostedReports posted;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  std::optional<DownloadOutcome> outcome;
};

// Puts an outcome into one short text that the case tables can hold. The status is printed for
// failures of every kind and is 0 where no HTTP status caused it, as in "ChecksumError 0" beside
// "HttpError 404".
std::string Describe(const DownloadOutcome& outcome) {
  if (const auto* failure = std::get_if<DownloadFailure>(&outcome))
    return std::string(DownloadErrorName(failure->error)) + " " +
           std::to_string(failure->http_status);
  return "done " + std::to_string(std::get<DownloadDone>(outcome).size);
}

// Every name in the folder, partial files included, beneath it.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  // Folders are listed as well as files, so "deep/er/a.bin" also gives "deep" and "deep/er". Links
  // to folders are listed but not entered. The iterator has no fixed order, hence the sort before
  // comparing.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

DownloaderSettings Fast(Reports& reports) {
  DownloaderSettings settings;
  settings.post = reports.posted.Post();
  // The number of pauses matters as well as their length: five pauses allow five more requests
  // after the first, which is where the count of 6 in later tests comes from.
  settings.pauses = {10ms, 20ms, 40ms, 80ms, 160ms};
  return settings;
}

TEST(Downloader, EndsAsTheRequestAndTheServerSay) {
  const std::string file = Payload(700 * 1024);
  const std::string sha = Sha256Of(file);
  LoopbackHttpServer server([&](const HttpRequest& request) {
    if (request.path == "/file")
      return ServeFile(request, file, "\"v1\"");
    if (request.path == "/moved")
      return Respond(302, {{"Location", "/file"}}, "");
    if (request.path == "/away")
      return Respond(302, {{"Location", "http://example.com/file"}}, "");
    return Respond(404, {}, "no");
  });
  struct Case {
    std::string url;
    std::string name;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
    std::string outcome;
    std::vector<std::string> names;  // in the data folder afterwards
  };
  // The expected hash may be written in capitals, yet the outcome must report it in lowercase: the
  // check further down compares with sha, not with this text.
  const std::string upper_sha = [&] {
    std::string text = sha;
    for (char& c : text)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }();
  // The sizes follow from the payload: 700 * 1024 is 716800. The size case asks for one byte less
  // than the server sends, so it must fail although every byte arrives.
  const Case cases[] = {
      {server.Url("/file"), "a.bin", std::nullopt, std::nullopt, "done 716800", {"a.bin", "old"}},
      {server.Url("/file"), "a.bin", upper_sha, file.size(), "done 716800", {"a.bin", "old"}},
      {server.Url("/moved"),
       "deep/er/a.bin",
       sha,
       std::nullopt,
       "done 716800",
       {"deep", "deep/er", "deep/er/a.bin", "old"}},
      // The old file stays when the new one does not arrive whole.
      {server.Url("/file"), "old", Sha256Of("other"), std::nullopt, "ChecksumError 0", {"old"}},
      {server.Url("/file"), "old", std::nullopt, file.size() - 1, "SizeError 0", {"old"}},
      {server.Url("/missing"), "a.bin", std::nullopt, std::nullopt, "HttpError 404", {"old"}},
      // The folders a failed download made go with it.
      {server.Url("/missing"),
       "new/er/a.bin",
       std::nullopt,
       std::nullopt,
       "HttpError 404",
       {"old"}},
      {server.Url("/away"), "a.bin", std::nullopt, std::nullopt, "UrlError 0", {"old"}},
      {"ftp://127.0.0.1/file", "a.bin", std::nullopt, std::nullopt, "UrlError 0", {"old"}},
      {"http://example.com/file", "a.bin", std::nullopt, std::nullopt, "UrlError 0", {"old"}},
      {server.Url("/file"), "../outside.bin", std::nullopt, std::nullopt, "NameError 0", {"old"}},
      {server.Url("/file"), "sub/../../x", std::nullopt, std::nullopt, "NameError 0", {"old"}},
      {server.Url("/file"), "dir/", std::nullopt, std::nullopt, "NameError 0", {"old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.name);
    test::TempFolder temp;
    const std::string data = temp.Path("data/");
    // This file makes the data folder exist and stands in the way of the cases that download to
    // "old", which shows whether a failure touches it.
    temp.WriteFile("data/old", "old bytes");
    Reports reports;
    {
      Downloader downloader(Fast(reports));
      downloader.Start(1, {c.url, data, c.name, c.sha256, c.size}, reports.Listener());
      reports.RunUntilFinished();
    }
    EXPECT_EQ(Describe(*reports.outcome), c.outcome);
    EXPECT_EQ(Names(data), c.names);
    // The one extra name is the data folder itself. For {"a.bin", "old"} the whole temporary
    // folder holds "data", "data/a.bin" and "data/old", so 3 names; a fourth would be a file
    // written beside the data folder.
    EXPECT_EQ(Names(temp.path()).size(), c.names.size() + 1) << "something landed outside";
    if (c.outcome.rfind("done", 0) == 0) {
      EXPECT_EQ(std::get<DownloadDone>(*reports.outcome).sha256, sha);
      EXPECT_EQ(temp.ReadFile("data/" + c.name), file);
      ASSERT_FALSE(reports.progress.empty());
      // The last progress report must show the full size as both received and total, even where
      // the caller gave no size and the total can come only from the answer.
      EXPECT_EQ(reports.progress.back(), std::make_pair(std::uint64_t{file.size()},
                                                        std::optional<std::uint64_t>(file.size())));
    } else {
      EXPECT_EQ(temp.ReadFile("data/old"), "old bytes");
    }
  }
}

TEST(Downloader, LinksInTheDataFolderCarryNoDownloadOutOfIt) {
  LoopbackHttpServer server(
      [&](const HttpRequest& request) { return ServeFile(request, "bytes", "\"a\""); });
  struct Case {
    std::string name;
    std::string outcome;
    std::string lands;  // beneath the temporary folder, for a download that ends well
  };
  // A link is followed as long as it ends inside the data folder. Both ways out are refused, the
  // absolute link "out" and the relative link "up", also when a folder would first have to be made
  // behind the link.
  const Case cases[] = {
      {"inside/f.bin", "done 5", "data/real/f.bin"},
      {"inside/new/f.bin", "done 5", "data/real/new/f.bin"},
      {"out/f.bin", "NameError 0", ""},
      {"out/new/f.bin", "NameError 0", ""},
      {"up/f.bin", "NameError 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder temp;
    const std::string data = temp.Path("data/");
    fs::create_directories(temp.Path("data/real"));
    fs::create_directories(temp.Path("outside"));
    // A relative target is resolved from the folder that holds the link: "real" means data/real,
    // and "../outside" below means the folder next to data.
    fs::create_directory_symlink("real", temp.Path("data/inside"));
    fs::create_directory_symlink(temp.Path("outside"), temp.Path("data/out"));
    fs::create_directory_symlink("../outside", temp.Path("data/up"));
    Reports reports;
    {
      Downloader downloader(Fast(reports));
      downloader.Start(1, {server.Url("/f"), data, c.name, std::nullopt, std::nullopt},
                       reports.Listener());
      reports.RunUntilFinished();
    }
    EXPECT_EQ(Describe(*reports.outcome), c.outcome);
    // Being empty rules out more than the finished file: no partial file and no "new" folder may
    // be left behind the link either.
    EXPECT_TRUE(fs::is_empty(temp.Path("outside")));
    if (!c.lands.empty()) {
      EXPECT_EQ(temp.ReadFile(c.lands), "bytes");
    }
  }
}

TEST(Downloader, ResumesADroppedConnectionWithAValidatedRange) {
  // The two versions differ in length as well as in content, so the size in the outcome, 921600 or
  // 819200, already tells which one was kept.
  const std::string first = Payload(900 * 1024, 1);
  const std::string second = Payload(800 * 1024, 2);
  struct Case {
    std::string what;
    std::string etag_after_drop;  // the ETag the server has when asked again
    // A reference, so the table does not copy the payloads; first and second have to be declared
    // before it and outlive it.
    const std::string& expected;
  };
  const Case cases[] = {
      {"same file", "\"a\"", first},
      {"changed file", "\"b\"", second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int served = 0;
    std::mutex served_mutex;
    LoopbackHttpServer server([&](const HttpRequest& request) {
      std::lock_guard lock(served_mutex);
      if (served++ == 0) {
        HttpResponse response = ServeFile(request, first, "\"a\"");
        response.cut_after = 300 * 1024;
        return response;
      }
      const bool same = c.etag_after_drop == "\"a\"";
      // The second request carries If-Range with "a". With the tag unchanged the server sends the
      // rest of the first file; with "b" it sends the whole second file, and the bytes already on
      // disk must not end up in the result.
      return ServeFile(request, same ? first : second, c.etag_after_drop);
    });
    test::TempFolder temp;
    const std::string data = temp.Path("data/");
    fs::create_directories(data);
    Reports reports;
    {
      Downloader downloader(Fast(reports));
      downloader.Start(1, {server.Url("/f"), data, "f.bin", std::nullopt, std::nullopt},
                       reports.Listener());
      reports.RunUntilFinished();
    }
    ASSERT_EQ(Describe(*reports.outcome), "done " + std::to_string(c.expected.size()));
    EXPECT_EQ(std::get<DownloadDone>(*reports.outcome).sha256, Sha256Of(c.expected));
    EXPECT_EQ(temp.ReadFile("data/f.bin"), c.expected);
    EXPECT_EQ(Names(data), std::vector<std::string>{"f.bin"});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("range"), "");
    // The range starts where the file on disk ends: the bytes that arrived.
    const std::string range = requests[1].Header("range");
    // The exact offset is not fixed, since bytes sent just before the cut may not all arrive.
    // Anything from 1 to 307200 is a proper resume; 0 would mean that the kept bytes were thrown
    // away.
    EXPECT_EQ(range.rfind("bytes=", 0), 0u);
    EXPECT_GE(std::stoul(range.substr(6)), 1u);
    EXPECT_LE(std::stoul(range.substr(6)), 300u * 1024);
    EXPECT_EQ(requests[1].Header("if-range"), "\"a\"");
  }
}

// A chunked answer states no length up front, so when the connection ends on a chunk boundary the
// missing closing chunk is what shows that the body is short. Taking it for the end would put a
// quarter of the file, 3 chunks of 12, in place of the old one.
TEST(Downloader, AChunkedAnswerCutBetweenChunksIsADrop) {
  constexpr std::size_t kChunk = 64 * 1024;
  const std::string file = Payload(12 * kChunk, 3);
  struct Case {
    std::string what;
    bool cut_every_time;
    std::string outcome;
  };
  const Case cases[] = {
      // The second answer, a range, brings the rest and its closing chunk.
      {"cut once", false, "done " + std::to_string(file.size())},
      // Without an ETag each try starts over and gets no farther.
      {"cut every time", true, "NetworkError 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> served = 0;
    LoopbackHttpServer server([&](const HttpRequest& request) {
      HttpResponse response = ServeFile(request, file, "\"a\"");
      // Dropping the headers takes the ETag away, and with it the means to ask for a range of the
      // same version.
      if (c.cut_every_time)
        response.headers.clear();
      response.chunk_size = kChunk;
      if (served++ == 0 || c.cut_every_time)
        response.cut_after = 3 * kChunk;
      return response;
    });
    test::TempFolder temp;
    const std::string data = temp.Path("data/");
    temp.WriteFile("data/f.bin", "old bytes");
    Reports reports;
    {
      Downloader downloader(Fast(reports));
      downloader.Start(1, {server.Url("/f"), data, "f.bin", std::nullopt, std::nullopt},
                       reports.Listener());
      reports.RunUntilFinished();
    }
    EXPECT_EQ(Describe(*reports.outcome), c.outcome);
    EXPECT_EQ(Names(data), std::vector<std::string>{"f.bin"});
    if (c.cut_every_time) {
      EXPECT_EQ(temp.ReadFile("data/f.bin"), "old bytes");
      // The first request and one after each of the five pauses. Three chunks arrive every time,
      // but as each try begins at zero again they do not count as progress that would renew the
      // tries.
      EXPECT_EQ(server.Requests().size(), 6u);
    } else {
      EXPECT_EQ(Sha256Of(temp.ReadFile("data/f.bin")), Sha256Of(file));
      const auto requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u);
      // Here the offset is exact: three whole chunks came, so the range starts at 3 * 65536 =
      // 196608.
      EXPECT_EQ(requests[1].Header("range"), "bytes=" + std::to_string(3 * kChunk) + "-");
    }
  }
}

TEST(Downloader, ARangeOfAnotherVersionStartsOver) {
  // Both versions have the same length, so neither the size nor the end of the range gives the
  // change away. Joined pieces of the two would have the right size, and only the hash and the
  // content would show it.
  const std::string first = Payload(900 * 1024, 1);
  const std::string second = Payload(900 * 1024, 2);
  std::atomic<int> served = 0;
  LoopbackHttpServer server([&](const HttpRequest& request) {
    const int turn = served++;
    if (turn == 0) {
      HttpResponse response = ServeFile(request, first, "\"a\"");
      response.cut_after = 300 * 1024;
      return response;
    }
    // The file has changed, and the server sends the range asked for of
    // the new version, whatever If-Range says.
    HttpRequest ignoring = request;
    ignoring.headers["if-range"] = "\"b\"";
    return ServeFile(ignoring, second, "\"b\"");
  });
  test::TempFolder temp;
  const std::string data = temp.Path("data/");
  fs::create_directories(data);
  Reports reports;
  {
    Downloader downloader(Fast(reports));
    downloader.Start(1, {server.Url("/f"), data, "f.bin", std::nullopt, std::nullopt},
                     reports.Listener());
    reports.RunUntilFinished();
  }
  ASSERT_EQ(Describe(*reports.outcome), "done " + std::to_string(second.size()));
  EXPECT_EQ(std::get<DownloadDone>(*reports.outcome).sha256, Sha256Of(second));
  EXPECT_EQ(Sha256Of(temp.ReadFile("data/f.bin")), Sha256Of(second));
  const auto requests = server.Requests();
  // One request is cut, one brings a range tagged "b" that does not fit the bytes kept from "a",
  // and one fetches the new version whole. The third must carry no range, or the same mismatch
  // would come again.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].Header("range"), "");
  EXPECT_EQ(requests[2].Header("range"), "");
}

TEST(Downloader, AServerThatMakesNoRealProgressIsGivenUpOn) {
  const std::string file = Payload(700 * 1024);
  struct Case {
    std::string what;
    std::size_t gain;  // bytes each answer brings before it drops
    std::size_t max_tries;
    std::string outcome;
    std::size_t requests;
  };
  // 102400 bytes an answer need exactly seven answers for 716800, and the last one is complete at
  // its cut. Seven requests are more than five pauses alone allow, so real progress must start the
  // pauses over. max_tries counts the requests after the first: 3 gives 4 in all.
  const Case cases[] = {
      // A few bytes a try: the tries are not counted from the start again.
      {"a few bytes a try", 1000, 30, "NetworkError 0", 6},
      // More than a tenth of what is left each time: the download gets
      // there, unless the tries in all run out first.
      {"real progress", 100 * 1024, 30, "done " + std::to_string(file.size()), 7},
      {"real progress, few tries", 100 * 1024, 3, "NetworkError 0", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer server([&](const HttpRequest& request) {
      HttpResponse response = ServeFile(request, file, "\"a\"");
      response.cut_after = c.gain;
      return response;
    });
    test::TempFolder temp;
    const std::string data = temp.Path("data/");
    fs::create_directories(data);
    Reports reports;
    {
      DownloaderSettings settings = Fast(reports);
      settings.max_tries = c.max_tries;
      Downloader downloader(std::move(settings));
      downloader.Start(1, {server.Url("/f"), data, "f.bin", std::nullopt, std::nullopt},
                       reports.Listener());
      reports.RunUntilFinished();
    }
    EXPECT_EQ(Describe(*reports.outcome), c.outcome);
    EXPECT_EQ(server.Requests().size(), c.requests);
  }
}

TEST(Downloader, GivesUpAfterTheLastTry) {
  const std::string file = Payload(200 * 1024);
  std::atomic<int> served = 0;
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpResponse response = ServeFile(request, file, "\"a\"");
    // A cut at 0 ends the answer before its first body byte; it does not mean that there is no
    // cut.
    response.cut_after = served++ == 0 ? 1000 : 0;
    return response;
  });
  test::TempFolder temp;
  const std::string data = temp.Path("data/");
  fs::create_directories(data);
  Reports reports;
  {
    Downloader downloader(Fast(reports));
    downloader.Start(1, {server.Url("/f"), data, "f.bin", std::nullopt, std::nullopt},
                     reports.Listener());
    reports.RunUntilFinished();
  }
  EXPECT_EQ(Describe(*reports.outcome), "NetworkError 0");
  // The first request and one for each of the five pauses; 1000 bytes came
  // with the first, none with the others.
  EXPECT_EQ(server.Requests().size(), 6u);
  EXPECT_TRUE(Names(data).empty());
}

// Both ways to stop a download early must clean up. Cancel also reports an outcome, AbortError,
// whereas for the end of the downloader only the folder is checked.
TEST(Downloader, CancelOrTheEndOfTheDownloaderRemovesThePartialFile) {
  const std::string file = Payload(2 * 1024 * 1024);
  for (const bool by_cancel : {true, false}) {
    SCOPED_TRACE(by_cancel ? "cancel" : "downloader ends");
    LoopbackHttpServer server([&](const HttpRequest& request) {
      HttpResponse response = ServeFile(request, file, "\"a\"");
      // The server stops after a quarter of the file and keeps the connection open, so the
      // download can neither finish nor fail before the test stops it.
      response.hold_after = 512 * 1024;
      return response;
    });
    test::TempFolder temp;
    const std::string data = temp.Path("data/");
    fs::create_directories(data);
    Reports reports;
    {
      Downloader downloader(Fast(reports));
      downloader.Start(7, {server.Url("/f"), data, "f.bin", std::nullopt, std::nullopt},
                       reports.Listener());
      // Bytes have reached the partial file.
      reports.RunUntil([&] { return !reports.progress.empty(); });
      // The one name is the partial file. Without this check the empty folder at the end would
      // prove nothing.
      EXPECT_EQ(Names(data).size(), 1u);
      if (by_cancel) {
        downloader.Cancel(7);
        reports.RunUntilFinished();
        EXPECT_EQ(Describe(*reports.outcome), "AbortError 0");
      }
    }
    EXPECT_TRUE(Names(data).empty());
    // The held answer is let go only after the folder was checked, so the removal cannot be owed
    // to the transfer coming to its end.
    server.Release();
  }
}

TEST(Downloader, RemovesThePartialFilesThatNoRunningDownloadHolds) {
  LoopbackHttpServer server(
      [&](const HttpRequest& request) { return ServeFile(request, "bytes", "\"a\""); });
  const std::string left = ".download-00000000000000aa.part";
  const std::string held = ".download-00000000000000bb.part";
  struct Case {
    std::string what;
    bool at_start;     // the downloader is asked to clean the data folder
    std::string name;  // of the download started after that
    std::vector<std::string> names;
  };
  // RemoveLeftPartials goes through the whole tree, while a download cleans only the folder it
  // writes into: for "sub/f" the leftovers in data and in sub/deeper stay. ".download-notes" stays
  // in both cases because it lacks the ".part" ending. The lists are in the sorted order that
  // Names returns.
  const Case cases[] = {
      {"at the start",
       true,
       "f",
       {".download-notes", "f", "held", "held/" + held, "sub", "sub/deeper"}},
      {"before a download into the same folder",
       false,
       "sub/f",
       {".download-00000000000000aa.part", ".download-notes", "held", "held/" + held, "sub",
        "sub/deeper", "sub/deeper/" + left, "sub/f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder temp;
    const std::string data = temp.Path("data/");
    temp.WriteFile("data/" + left, "left");
    temp.WriteFile("data/sub/" + left, "left");
    temp.WriteFile("data/sub/deeper/" + left, "left");
    temp.WriteFile("data/held/" + held, "another program writes it");
    temp.WriteFile("data/.download-notes", "not a partial file");
    // A running download elsewhere holds the lock of its partial file.
    auto writer = sys::OpenAt(AT_FDCWD, temp.Path("data/held/" + held), O_RDWR);
    ASSERT_FALSE(writer.is_error());
    ASSERT_TRUE(sys::TryLockFile(writer.value().get()).value());
    Reports reports;
    {
      Downloader downloader(Fast(reports));
      if (c.at_start)
        downloader.RemoveLeftPartials(data);
      downloader.Start(1, {server.Url("/f"), data, c.name, std::nullopt, std::nullopt},
                       reports.Listener());
      reports.RunUntilFinished();
    }
    EXPECT_EQ(Describe(*reports.outcome), "done 5");
    EXPECT_EQ(Names(data), c.names);
  }
}

TEST(Downloader, RunningOutOfDescriptorsHasAnErrorOfItsOwn) {
  LoopbackHttpServer server(
      [&](const HttpRequest& request) { return ServeFile(request, "bytes", "\"a\""); });
  test::TempFolder temp;
  const std::string data = temp.Path("data/");
  fs::create_directories(data);
  Reports reports;
  // Created before the limit is lowered, so that only the download itself, and not the setup, runs
  // short of descriptors.
  Downloader downloader(Fast(reports));
  // Every descriptor below the lowest free one is taken: a limit there
  // leaves the process none to open.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // dup returns the lowest free number. If 0 to 9 are open it gives 10, and a soft limit of 10
  // allows just the numbers 0 to 9, all taken. The hard limit is copied unchanged, so the old soft
  // limit can be set again afterwards.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  struct rlimit none = before;
  none.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  downloader.Start(1, {server.Url("/f"), data, "f.bin", std::nullopt, std::nullopt},
                   reports.Listener());
  reports.RunUntilFinished();
  // The limit goes back up before the folder is listed, because reading a folder needs a
  // descriptor too.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(Describe(*reports.outcome), "DescriptorError 0");
  EXPECT_TRUE(Names(data).empty());
}

TEST(Downloader, AFullDiskEndsItWithNothingLeft) {
  test::TempFolder temp;
  const std::string data = temp.Path("data");
  fs::create_directories(data);
  // Mounting needs privileges that a test run often lacks, so the test is skipped then. The 1 MiB
  // file system is sure to fill up under a 3 MiB file.
  if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Declared after temp and so destroyed before it: the mount is gone by the time the temporary
  // folder is removed, also when an assertion leaves the test early.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{data};
  const std::string file = Payload(3 * 1024 * 1024);
  LoopbackHttpServer server(
      [&](const HttpRequest& request) { return ServeFile(request, file, "\"a\""); });
  Reports reports;
  {
    Downloader downloader(Fast(reports));
    downloader.Start(1, {server.Url("/f"), data + "/", "f.bin", std::nullopt, std::nullopt},
                     reports.Listener());
    reports.RunUntilFinished();
  }
  EXPECT_EQ(Describe(*reports.outcome), "DiskFullError 0");
  EXPECT_TRUE(Names(data).empty());
}

TEST(Downloader, RunsAFewAtOnceAndTheRestInTurn) {
  const std::string file = Payload(64 * 1024);
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpResponse response = ServeFile(request, file, "\"a\"");
    // Each answer stops after one byte, so a running download shows progress but keeps its place,
    // and the waiting ones cannot move up until Release.
    response.hold_after = 1;
    return response;
  });
  test::TempFolder temp;
  const std::string data = temp.Path("data/");
  fs::create_directories(data);
  Reports reports;
  // Sized once and never grown, since the listeners keep pointers to the elements. The callbacks
  // of all six run through the queue of reports, which is why the waits below are made on that
  // object.
  std::vector<Reports> each(6);
  Downloader downloader(Fast(reports));
  for (std::uint64_t id = 0; id < each.size(); ++id) {
    DownloadListener listener = each[id].Listener();
    auto progress = listener.progress;
    auto finished = listener.finished;
    downloader.Start(id,
                     {server.Url("/f" + std::to_string(id)), data, std::to_string(id), std::nullopt,
                      std::nullopt},
                     {progress, finished});
  }
  // Four have their first byte; none of the others has asked.
  reports.RunUntil([&] {
    return std::count_if(each.begin(), each.end(),
                         [](Reports& r) { return !r.progress.empty(); }) == 4;
  });
  EXPECT_EQ(server.Requests().size(), 4u);
  server.Release();
  reports.RunUntil([&] {
    return std::all_of(each.begin(), each.end(), [](Reports& r) { return r.outcome.has_value(); });
  });
  // Release opens the way for the two that were waiting as well: each of the six ends with a
  // single request and a file of its own, named by its id.
  EXPECT_EQ(server.Requests().size(), 6u);
  EXPECT_EQ(Names(data).size(), 6u);
}

// Cookies come from the web view's session and go back to it.
class RecordingCookies final : public DownloadCookies {
 public:
  void HeaderFor(std::string url, std::function<void(std::string)> answer) override {
    // The answer is given before HeaderFor returns and with the mutex held, so the callback must
    // not call back into this object: std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex);
    asked.push_back(url);
    answer("session=abc");
  }
  void Store(std::string url, std::vector<std::string> set_cookies) override {
    std::lock_guard lock(mutex);
    stored.emplace_back(url, set_cookies);
  }
  std::mutex mutex;
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, std::vector<std::string>>> stored;
};

TEST(Downloader, SendsAndKeepsTheSessionsCookies) {
  LoopbackHttpServer server([&](const HttpRequest& request) {
    if (request.path == "/start")
      return Respond(302, {{"Location", "/f"}, {"Set-Cookie", "seen=1"}}, "");
    return Respond(200, {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "bytes");
  });
  test::TempFolder temp;
  const std::string data = temp.Path("data/");
  fs::create_directories(data);
  auto cookies = std::make_shared<RecordingCookies>();
  Reports reports;
  {
    DownloaderSettings settings = Fast(reports);
    settings.cookies = cookies;
    Downloader downloader(std::move(settings));
    downloader.Start(1, {server.Url("/start"), data, "f", std::nullopt, std::nullopt},
                     reports.Listener());
    reports.RunUntilFinished();
  }
  EXPECT_EQ(Describe(*reports.outcome), "done 5");
  // Each address of the way is asked for its own cookies.
  EXPECT_EQ(cookies->asked, (std::vector<std::string>{server.Url("/start"), server.Url("/f")}));
  for (const HttpRequest& request : server.Requests())
    EXPECT_EQ(request.Header("cookie"), "session=abc");
  // One entry for each answer that set cookies. Those of the redirect are kept too, although its
  // body is not, and two Set-Cookie headers of one answer arrive as two strings in the order sent.
  ASSERT_EQ(cookies->stored.size(), 2u);
  EXPECT_EQ(cookies->stored[0].second, std::vector<std::string>{"seen=1"});
  EXPECT_EQ(cookies->stored[1].second, (std::vector<std::string>{"a=1", "b=2"}));
}

}  // namespace
}  // namespace bz
