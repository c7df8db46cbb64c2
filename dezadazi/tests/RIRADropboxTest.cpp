/*
 * Tests the script module RIRADropbox against a fake sync client made of plain files. SetUp points
 * QUILLMOOR_DROPBOX_DATA at a client folder, writes a host.db that names the synced folder, and
 * defines two Lua helpers: all joins its arguments and status turns a request id into ok or
 * failed. Connecting makes Apps/<app name> inside the synced folder, and every read, write and
 * listing request is resolved there. The tests follow the request ids and their results, keep
 * paths and links from reaching outside the app folder, and try settings files and app names that
 * must refuse a connection.
 */
#include "DataTest.h"
#include "RIRAEnvironment.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fake sync client: its data folder holds "host.db", whose last line is
// the synchronised folder's path in base64.
class DropboxTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // This is set before any D.init, so init finds the fake client's data folder.
    setenv("QUILLMOOR_DROPBOX_DATA", (mFolder + "/client").c_str(), 1);
    std::filesystem::create_directories("synced");
    WriteSettings("synced", "\n");
    // all counts its arguments with select('#'), so nil arguments still show as "nil" in the
    // joined string.
    Run("D = RIRADropbox "
        "function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "  return table.concat(t, ' ') end "
        "function status(id) return D.getRequestStatus(id) == D.REQSTATUS_SUCCESS and 'ok' or 'failed' end");
  }

  void TearDown() override {
    // Unset so the variable does not outlive this test's folder.
    unsetenv("QUILLMOOR_DROPBOX_DATA");
    DataTest::TearDown();
  }

  void WriteSettings(const std::string& folder, const std::string& ending) {
    std::string path = mFolder + "/" + folder;
    // The first line is filler; the encoded path follows a line break, with the ending chosen by
    // the caller.
    WriteFile("client/host.db", "a1b2c3d4e5\n" + Base64(path) + ending);
  }

  std::string Base64(const std::string& text) {
    // text goes inside a single-quoted Lua literal, so it must not hold a quote or a backslash.
    Run("b = RIRADataBuffer.new() b:setString('" + text + "') b:base64Encode()");
    return Eval("b:getString()");
  }

  void Connect(const char* appName) {
    // With no name set the module falls back to "invalidApp".
    if (appName) RIRAEnvironment::Get()->SetString("dropbox_AppName", appName);
    Run("D.init() D.connect()");
  }
};

TEST_F(DropboxTest, WritesReadsAndListsInTheAppFolder) {
  Connect(nullptr);
  ASSERT_EQ(Eval("D.isConnected()"), "true");
  // Without a name from the game, the folder is "invalidApp".
  EXPECT_TRUE(std::filesystem::is_directory("synced/Apps/invalidApp"));
  // 2 is the status for a working connection; a refused app name gives 3.
  EXPECT_EQ(Eval("D.getConnectionStatus()"), "2");

  Run("w = D.writeTextFile('notes.txt', 'first') again = D.writeTextFile('notes.txt', 'second') "
      "b = RIRADataBuffer.new() b:setString('bytes\\0inside') wb = D.writeDataBuffer('sub/dir/data.bin', b) "
      "D.writeTextFile('zero.txt', 'before\\0after')");
  EXPECT_EQ(Eval("all(w == again, status(w), status(wb), D.getNumPendingRequests())"), "true ok ok 0");
  EXPECT_EQ(ReadFile("synced/Apps/invalidApp/notes.txt"), "first");
  // The explicit length 12 keeps the zero byte inside the expected string.
  EXPECT_EQ(ReadFile("synced/Apps/invalidApp/sub/dir/data.bin"), std::string("bytes\0inside", 12));
  // Folders made on the way are the owner's alone.
  struct stat info;
  ASSERT_EQ(stat("synced/Apps/invalidApp/sub", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  Run("r = D.readTextFile('notes.txt') z = D.readTextFile('zero.txt') "
      "back = RIRADataBuffer.new() rb = D.readDataBuffer('sub/dir/data.bin', back)");
  // Passing false reads a result and keeps it; the plain call takes it, so a third read is nil.
  // The zero byte ends the text read from zero.txt.
  EXPECT_EQ(Eval("all(D.getRequestResult(r, false), D.getRequestResult(r), D.getRequestResult(r), "
                 "D.getRequestResult(z))"),
            "first first nil before");
  // The read fills the buffer it was given and returns that same buffer; once the result has been
  // taken, the status reads 0.
  EXPECT_EQ(Eval("D.getRequestResult(rb) == back and back:getSize()"), "12");
  EXPECT_EQ(Eval("D.getRequestStatus(rb)"), "0");

  std::filesystem::create_directories("synced/Apps/invalidApp/empty");
  std::string working = Eval("RIRAFileSystem.getWorkingDirectory()");
  // Listing from the app folder's root gives only file names, not the folder "empty" or "sub".
  Run("l = D.listFolder('') names = {D.getRequestResult(l)} table.sort(names) e = D.listFolder('empty')");
  EXPECT_EQ(Eval("table.concat(names, ' ')"), "notes.txt zero.txt");
  EXPECT_EQ(Eval("all(status(e), select('#', D.getRequestResult(e)))"), "ok 0");
  // A listing must not leave the working directory changed.
  EXPECT_EQ(Eval("RIRAFileSystem.getWorkingDirectory()"), working);

  Run("missing = D.readTextFile('missing.txt')");
  // A failed read gives no results, and its status is 0 once that result has been taken.
  EXPECT_EQ(Eval("all(status(missing), select('#', D.getRequestResult(missing)), D.getRequestStatus(missing))"),
            "failed 0 0");
  // A request whose arguments are wrong is never made: both calls return id 0.
  EXPECT_EQ(Eval("all(D.writeDataBuffer('x', 'not a buffer'), D.readDataBuffer('x'))"), "0 0");
  Run("D.disconnect()");
  // Disconnecting forgets old requests (status 0) and makes new ones return 0.
  EXPECT_EQ(Eval("all(D.isConnected(), D.getRequestStatus(w), D.readTextFile('notes.txt'))"), "false 0 0");
}

// Paths that could reach outside the application folder fail, links
// included; nothing outside is read or written.
TEST_F(DropboxTest, PathsStayInsideTheAppFolder) {
  Connect("Quill");
  WriteFile("secret.txt", "outside");
  std::filesystem::create_directories("elsewhere");
  // The links sit inside the app folder but point outside: to a file, to a folder, and to a file
  // that does not exist yet.
  ASSERT_EQ(symlink((mFolder + "/secret.txt").c_str(), "synced/Apps/Quill/file-link"), 0);
  ASSERT_EQ(symlink((mFolder + "/elsewhere").c_str(), "synced/Apps/Quill/dir-link"), 0);
  ASSERT_EQ(symlink((mFolder + "/elsewhere/new.txt").c_str(), "synced/Apps/Quill/dangling"), 0);
  // Parent steps, an absolute path, a backslash, an embedded zero byte, and each of the three
  // links.
  const char* paths[] = {
      "'../../../secret.txt'", "'/etc/passwd'", "'sub/../../x.txt'", "'a\\\\b.txt'", "'a\\0b.txt'",
      "'file-link'",         "'dir-link/new.txt'", "'dangling'",
  };
  for (const char* path : paths) {
    EXPECT_EQ(Eval(std::string("status(D.readTextFile(") + path + "))"), "failed") << path;
    EXPECT_EQ(Eval(std::string("status(D.writeTextFile(") + path + ", 'x'))"), "failed") << path;
  }
  EXPECT_EQ(Eval("status(D.listFolder('dir-link'))"), "failed");
  // The file outside is unchanged and the folder outside still empty, so no request went through.
  EXPECT_EQ(ReadFile("secret.txt"), "outside");
  EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
  // Two dots inside a name are no parent step and are allowed.
  EXPECT_EQ(Eval("status(D.writeTextFile('dots..are.fine', 'x'))"), "ok");
}

TEST_F(DropboxTest, SettingsThatFindNoFolderFailTheConnection) {
  // A folder found once stays in place when a later connection finds none.
  const struct {
    const char* settings;
    const char* status;
  } cases[] = {
      {"no settings file", "failed"},
      {"no line break at all", "failed"},
      {"the folder is missing", "failed"},
      {"ends without a line break", "ok"},
      {"ends with one line break", "ok"},
      {"no settings file", "ok"},
  };
  // The cases run in order on shared files, so each one starts from the files the one before left.
  for (const auto& c : cases) {
    std::string name = c.settings;
    if (name == "ends without a line break") WriteSettings("synced", "");
    // A closing "\r\n" is accepted like a plain line break.
    if (name == "ends with one line break") WriteSettings("synced", "\r\n");
    // The path alone, with no line break before it, is not read as the synced folder.
    if (name == "no line break at all") WriteFile("client/host.db", Base64(mFolder + "/synced"));
    if (name == "the folder is missing") WriteSettings("gone", "\n");
    if (name == "no settings file") std::filesystem::remove("client/host.db");
    // Each case disconnects and starts over; the last case connects with no settings file because
    // the folder found in the case before is kept.
    Run("D.disconnect() D.init() D.connect()");
    EXPECT_EQ(Eval("D.isConnected() and 'ok' or 'failed'"), c.status) << name;
  }
}

TEST_F(DropboxTest, AnAppNameThatIsNoFolderNameIsRefused) {
  Connect("../escape");
  // 3 marks the refused name, and nothing is made outside the app folders.
  EXPECT_EQ(Eval("D.getConnectionStatus()"), "3");
  EXPECT_FALSE(std::filesystem::exists("synced/escape"));
}

}  // namespace
