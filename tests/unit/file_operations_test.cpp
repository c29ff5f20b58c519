// The statements that WriteFile, ReadFile and ReadDirectory send, in order,
// together with what each leaves on disk and in the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/sys_api_operations.h"
#include "bridge/sys_api.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

using namespace std::string_literals;
using Statements = std::vector<std::string>;

// The shared data folder session, with FileList starting non-empty too.
struct Session : test::DataFolderSession {
  // With a known text in place, a listing that fails can be seen to empty FileList rather than
  // leave it alone.
  Session() { record.FileList = "before"; }
};

// One row of the table: prepare sets up the disk, run makes the call, and check looks at the disk
// or the record after the statements have been compared.
struct Case {
  std::string what;
  std::function<void(Session&)> prepare;
  std::function<void(Session&)> run;
  Statements statements;
  std::function<void(Session&)> check;
};

const Statements kWriteOk = {"api.writeFileStart()", "api.writeFileOnSuccess()"};
const Statements kWriteError = {"api.writeFileStart()", "api.writeFileOnError()"};
const Statements kReadError = {"api.readFileStart()", "api.readFileOnError()"};
// A file or folder that does not exist gives the start statement and nothing after it, unlike a
// folder or a climbing name, which gives the error statement.
const Statements kReadSilent = {"api.readFileStart()"};

void Nothing(Session&) {}
void NothingInData(Session& s) {
  EXPECT_TRUE(std::filesystem::is_empty(s.temp.Path("data")));
}

// The helpers from here on return functions that run later, so they capture their arguments by
// value; references would point at parameters that are gone by then. With data_address true the
// contents are decoded before they are written.
auto Write(std::string name, std::string contents, bool data_address = false) {
  return [=](Session& s) { WriteFileIn(s.data, name, contents, data_address); };
}
auto Read(std::string name) {
  return [=](Session& s) { ReadFileIn(s.record, s.data, name); };
}
// The path is taken beneath the temporary folder, not beneath data/, because ReadDirectory is
// handed a full path.
auto List(std::string relative) {
  return [=](Session& s) { s.record.ReadDirectory(s.temp.Path(relative)); };
}
// Paths here start at the temporary folder, so a file written as "a.txt" is looked for as
// "data/a.txt".
auto Has(std::string relative, std::string contents) {
  return [=](Session& s) {
    EXPECT_TRUE(s.temp.Exists(relative)) << relative;
    EXPECT_EQ(s.temp.ReadFile(relative), contents);
  };
}
auto Lacks(std::string relative) {
  return [=](Session& s) { EXPECT_FALSE(s.temp.Exists(relative)) << relative; };
}
// Compares whole std::string values, so zero bytes inside the data count as well.
auto FileData(std::string bytes) {
  return [=](Session& s) { EXPECT_EQ(s.record.FileData, bytes); };
}
auto FileList(std::string joined) {
  return [=](Session& s) { EXPECT_EQ(s.record.FileList, joined); };
}
auto Put(std::string relative, std::string contents) {
  return [=](Session& s) { s.temp.WriteFile(relative, contents); };
}
auto Folder(std::string relative) {
  return [=](Session& s) { std::filesystem::create_directories(s.temp.Path(relative)); };
}

TEST(FileOperations, SendTheirStatementsInOrder) {
  // Some rows fix less obvious results. Without a marker, decoding starts after the first six
  // characters: "abcdefaGk=" loses "abcdef", and "aGk=" gives "hi". A text shorter than six fails
  // and creates no file. A bad character ends the decoding but not the write: "aGVs*bG8=" leaves
  // "hel" and reports success. For bytes that are not UTF-8, the statement carries a replacement
  // character while FileData keeps the original bytes. A failed listing still sends an empty
  // FileList before its error statement.
  const Case cases[] = {
      // WriteFile
      {"write with an empty name", Nothing, Write("", "x"), {}, NothingInData},
      {"write a text", Nothing, Write("a.txt", "hi"), kWriteOk, Has("data/a.txt", "hi")},
      {"write empty contents empties", Put("data/a.txt", "old"), Write("a.txt", ""), kWriteOk,
       Has("data/a.txt", "")},
      {"write non-ASCII as UTF-8", Nothing, Write("u.txt", "\xc3\xa9\xe2\x82\xac"), kWriteOk,
       Has("data/u.txt", "\xc3\xa9\xe2\x82\xac")},
      {"write into a missing subfolder", Nothing, Write("sub/a.txt", "hi"), kWriteError,
       Lacks("data/sub")},
      {"write into a subfolder", Folder("data/sub"), Write("sub/a.txt", "hi"), kWriteOk,
       Has("data/sub/a.txt", "hi")},
      {"write down and back up", Folder("data/sub"), Write("sub/../a.txt", "hi"), kWriteOk,
       Has("data/a.txt", "hi")},
      {"write climbing out", Nothing, Write("../out.txt", "hi"), kWriteError, Lacks("out.txt")},
      {"write to the data folder itself", Nothing, Write("sub/..", "hi"), kWriteError, Nothing},
      {"write with a leading slash stays inside", Nothing, Write("/a.txt", "hi"), kWriteOk,
       Has("data/a.txt", "hi")},
      {"write a data address", Nothing, Write("d.bin", "data:text/plain;base64,aGk=", true),
       kWriteOk, Has("data/d.bin", "hi")},
      {"write a data address with line breaks", Nothing,
       Write("d.bin", "data:;base64,aGVs\r\nbG8=\r\n", true), kWriteOk, Has("data/d.bin", "hello")},
      {"write a text ending at the marker", Put("data/d.bin", "old"),
       Write("d.bin", "data:;base64", true), kWriteError, Has("data/d.bin", "old")},
      {"write a text one past the marker", Nothing, Write("d.bin", "data:;base64,", true), kWriteOk,
       Has("data/d.bin", "")},
      {"write a data address without marker", Nothing, Write("d.bin", "abcdefaGk=", true), kWriteOk,
       Has("data/d.bin", "hi")},
      {"write a data address shorter than six", Nothing, Write("d.bin", "abcde", true), kWriteError,
       Lacks("data/d.bin")},
      {"write a payload invalid midway", Nothing, Write("d.bin", "base64,aGVs*bG8=", true),
       kWriteOk, Has("data/d.bin", "hel")},
      {"write the flag false keeps the text", Nothing, Write("t.txt", "base64,aGk=", false),
       kWriteOk, Has("data/t.txt", "base64,aGk=")},
      // ReadFile
      {"read with an empty name", Nothing, Read(""), {}, FileData("before")},
      {"read a missing file", Nothing, Read("none.txt"), kReadSilent, FileData("before")},
      {"read under a missing folder", Nothing, Read("none/x.txt"), kReadSilent, FileData("before")},
      {"read a folder", Folder("data/sub"), Read("sub"), kReadError, FileData("before")},
      {"read climbing out", Put("secret.txt", "s"), Read("../secret.txt"), kReadError,
       FileData("before")},
      {"read an empty file",
       Put("data/e.txt", ""),
       Read("e.txt"),
       {"api.readFileStart()", "api.data.FileData = '';", "api.readFileOnSuccess()"},
       FileData("")},
      {"read quotes, backslashes and breaks",
       Put("data/q.txt", "it's \"x\"\\\r\n"),
       Read("q.txt"),
       {"api.readFileStart()", "api.data.FileData = 'it\\'s \"x\"\\\\\\r\\n';",
        "api.readFileOnSuccess()"},
       FileData("it's \"x\"\\\r\n")},
      {"read invalid UTF-8",
       Put("data/b.bin", "a\xff\0b"s),
       Read("b.bin"),
       {"api.readFileStart()", "api.data.FileData = 'a\xef\xbf\xbd\\u0000b';",
        "api.readFileOnSuccess()"},
       FileData("a\xff\0b"s)},
      // ReadDirectory
      {"list an empty folder",
       Folder("empty"),
       List("empty"),
       {"api.data.FileList=\"\";", "api.readDirectoryOnSuccess();"},
       FileList("")},
      {"list a missing folder",
       Nothing,
       List("none"),
       {"api.data.FileList=\"\";", "api.readDirectoryOnError();"},
       FileList("")},
      {"list a file",
       Put("f.txt", "x"),
       List("f.txt"),
       {"api.data.FileList=\"\";", "api.readDirectoryOnError();"},
       FileList("")},
      {"list names needing escapes",
       Put("l/q\"x", ""),
       List("l"),
       {"api.data.FileList=\"q\\\"x\";", "api.readDirectoryOnSuccess();"},
       FileList("q\"x")},
      {"list the empty path",
       Nothing,
       [](Session& s) { s.record.ReadDirectory(""); },
       {"api.data.FileList=\"\";", "api.readDirectoryOnError();"},
       FileList("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new session for each row, because rows reuse names such as a.txt and d.bin, and one row's
    // file would change what the next one finds.
    Session session;
    c.prepare(session);
    c.run(session);
    EXPECT_EQ(session.window.statements, c.statements);
    c.check(session);
  }
}

TEST(FileOperations, MissingDataFolderFailsTheWriteAndSilencesTheRead) {
  Session session;
  // This folder is never created. The write must report an error and must not create it, while the
  // read stays silent, as it does for a missing file.
  const std::string missing = session.temp.Path("gone/");
  WriteFileIn(missing, "a.txt", "hi", false);
  ReadFileIn(session.record, missing, "a.txt");
  EXPECT_EQ(session.window.statements,
            (Statements{"api.writeFileStart()", "api.writeFileOnError()", "api.readFileStart()"}));
  EXPECT_FALSE(session.temp.Exists("gone"));
}

// An empty folder path is an error for the read too, not the silence that a missing folder gets.
TEST(FileOperations, EmptyDataFolderPathFailsBoth) {
  Session session;
  WriteFileIn("", "a.txt", "hi", false);
  ReadFileIn(session.record, "", "a.txt");
  EXPECT_EQ(session.window.statements,
            (Statements{"api.writeFileStart()", "api.writeFileOnError()", "api.readFileStart()",
                        "api.readFileOnError()"}));
}

TEST(FileOperations, ReadDirectoryListsDotNamesInByteOrder) {
  Session session;
  // The names are sorted by byte value: the dot comes before digits, digits before capitals, then
  // the underscore, small letters and last the bytes above 0x7F. "10" precedes "9" because '1' is
  // below '9'. The comma in "a,b" is not escaped, so "a", "a,b" and "b" are joined as "a,a,b,b".
  for (const char* name : {"b", "a", "B", "9", "10", ".hidden", "a,b", "\xc3\xa9", "_"})
    session.temp.WriteFile("l/"s + name, "");
  std::filesystem::create_directory(session.temp.Path("l/Folder"));
  // The link leads nowhere, yet its name must be listed, so entries may not be dropped because
  // their target is missing.
  std::filesystem::create_symlink("nowhere", session.temp.Path("l/dangling"));
  session.record.ReadDirectory(session.temp.Path("l"));
  EXPECT_EQ(session.record.FileList, ".hidden,10,9,B,Folder,_,a,a,b,b,dangling,\xc3\xa9");
}

TEST(FileOperations, NewFilesGet0644LessTheUmaskAndOldOnesKeepTheirMode) {
  Session session;
  session.temp.WriteFile("data/old.txt", "old");
  // Mode 0600 differs from the 0640 that a new file gets below, so a write that replaced the old
  // file instead of refilling it would show.
  ASSERT_EQ(::chmod(session.temp.Path("data/old.txt").c_str(), 0600), 0);
  // The mask takes bits away from 0644: 027 removes the group's write bit and all bits of others,
  // which leaves 0640. It belongs to the whole process, so it is put back before the first check
  // that could leave the test early.
  mode_t previous = ::umask(027);
  WriteFileIn(session.data, "new.txt", "n", false);
  WriteFileIn(session.data, "old.txt", "o", false);
  ::umask(previous);
  struct stat st {};
  ASSERT_EQ(::stat(session.temp.Path("data/new.txt").c_str(), &st), 0);
  // The mask 07777 drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(session.temp.Path("data/old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(session.temp.ReadFile("data/old.txt"), "o");
}

}  // namespace
}  // namespace bz
