/*
 * Checks that a read of a path starting exactly with "Win/Munged/" opens the copy under
 * "Win/Munged/Localized/<code>/" when a language code is set and that copy exists, and opens the
 * plain path otherwise. Opened reports the path RemapLocalizedPath would choose, Contents reads a
 * whole file, and Localized builds the per-language path that both are compared with.
 */
#include "GameDataTest.h"
#include "USFileStream.h"
#include "USHashedString.h"

#include <cstdio>

namespace {

class KXFileRedirectTest : public GameDataTest {
 protected:
  // The path a read of this one opens.
  static std::string Opened(const std::string& path) {
    std::string replacement;
    // RemapLocalizedPath fills replacement and returns true only when it redirects; otherwise the
    // path as given is the one opened.
    return RemapLocalizedPath(path.c_str(), replacement) ? replacement : path;
  }

  static std::string Contents(const std::string& path) {
    USFileStream file;
    // The marker keeps a missing file apart from one that exists but is empty.
    if (!file.OpenRead(path.c_str())) return "<missing>";
    return file.ReadSizedString(file.GetLength());
  }

  static std::string Localized(const std::string& language, const std::string& rest) {
    return "Win/Munged/Localized/" + language + "/" + rest;
  }
};

TEST_F(KXFileRedirectTest, ReadsUnderTheMungedFolderPreferTheLanguagesCopy) {
  WriteFile("Win/Munged/Textures/sign.txt", "plain");
  WriteFile(Localized("de", "Textures/sign.txt"), "german");
  // door.txt has no German copy, so it stays on the plain path under the same code.
  WriteFile("Win/Munged/Textures/door.txt", "door");
  EXPECT_EQ(Contents("Win/Munged/Textures/sign.txt"), "plain");
  Run("KXVyl.setLanguageCode('de')");
  EXPECT_EQ(Contents("Win/Munged/Textures/sign.txt"), "german");
  EXPECT_EQ(Contents("Win/Munged/Textures/door.txt"), "door");
  // With no argument the code is unset, and reads go back to the plain files.
  Run("KXVyl.setLanguageCode()");
  EXPECT_EQ(Contents("Win/Munged/Textures/sign.txt"), "plain");
}

TEST_F(KXFileRedirectTest, OnlyTheExactPrefixIsLocalised) {
  for (const char* path : {"win/munged/x.txt", "Data/Win/Munged/x.txt", "Win/Mungedx.txt"}) {
    WriteFile(path, "x");
    WriteFile(Localized("de", "x.txt"), "de");
  }
  SetLanguageCode("de");
  // A different case, a leading folder and a missing slash after Munged all fail the prefix match,
  // though de/x.txt exists.
  for (const char* path : {"win/munged/x.txt", "Data/Win/Munged/x.txt", "Win/Mungedx.txt"}) EXPECT_EQ(Opened(path), path);
  EXPECT_EQ(Opened("Win/Munged/x.txt"), Localized("de", "x.txt"));
}

// Cached answers stand until the caches are cleared, so a file that appears
// or goes afterwards is not seen: that shows no probe happened.
TEST_F(KXFileRedirectTest, CachesSpareTheProbeUntilEvictedOrCleared) {
  SetLanguageCode("de");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(Localized("de", name), name);
  EXPECT_EQ(Opened("Win/Munged/a.txt"), Localized("de", "a.txt"));
  std::remove(Localized("de", "a.txt").c_str());
  // The earlier hit is still served although the file was removed.
  EXPECT_EQ(Opened("Win/Munged/a.txt"), Localized("de", "a.txt"));

  EXPECT_EQ(Opened("Win/Munged/b.txt"), Localized("de", "b.txt"));
  EXPECT_EQ(Opened("Win/Munged/c.txt"), Localized("de", "c.txt"));
  // Looking up b and c pushed a's entry out, so this lookup probes again and finds the copy gone.
  EXPECT_EQ(Opened("Win/Munged/a.txt"), "Win/Munged/a.txt");

  EXPECT_EQ(Opened("Win/Munged/new.txt"), "Win/Munged/new.txt");
  WriteFile(Localized("de", "new.txt"), "new");
  // A miss is cached too: the new copy stays unseen until the caches are cleared.
  EXPECT_EQ(Opened("Win/Munged/new.txt"), "Win/Munged/new.txt");
  Run("KXVyl.clearFileCaches()");
  EXPECT_EQ(Opened("Win/Munged/new.txt"), Localized("de", "new.txt"));

  WriteFile(Localized("fr", "only-fr.txt"), "fr");
  EXPECT_EQ(Opened("Win/Munged/only-fr.txt"), "Win/Munged/only-fr.txt");
  Run("KXVyl.setLanguageCode('fr')");
  // Changing the language does not reuse the earlier miss for this path.
  EXPECT_EQ(Opened("Win/Munged/only-fr.txt"), Localized("fr", "only-fr.txt"));
}

TEST_F(KXFileRedirectTest, CodesThatAreNotShortTagsAreRefused) {
  WriteFile("Win/Munged/secret.txt", "x");
  WriteFile(Localized("pt-BR_2", "secret.txt"), "pt");
  // Letters, a digit, a hyphen and an underscore are all allowed in a code.
  ASSERT_TRUE(SetLanguageCode("pt-BR_2"));
  for (const char* code : {"../../..", "de/../..", "", "de ", "abcdefghijklmnopq", "d\xc3\xa9"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(SetLanguageCode(code));
    // Each refused code leaves the previous code in force.
    EXPECT_EQ(Opened("Win/Munged/secret.txt"), Localized("pt-BR_2", "secret.txt"));
  }
  // Sixteen characters are accepted where seventeen were refused.
  EXPECT_TRUE(SetLanguageCode("abcdefghijklmnop"));
  Run("KXVyl.setLanguageCode(42)");
  WriteFile(Localized("42", "secret.txt"), "42");
  // The number 42 passed from script is taken as the code "42".
  EXPECT_EQ(Opened("Win/Munged/secret.txt"), Localized("42", "secret.txt"));
  Run("KXVyl.setLanguageCode('../42')");
  EXPECT_EQ(Opened("Win/Munged/secret.txt"), Localized("42", "secret.txt"));
}

TEST_F(KXFileRedirectTest, PathsWithTheSameHashKeepTheirOwnEntries) {
  // Found by a search over numbered names.
  const std::string first = "Win/Munged/f901357.txt";
  const std::string second = "Win/Munged/f1231200.txt";
  ASSERT_EQ(USHash32(first.data(), static_cast<uint32_t>(first.size())),
            USHash32(second.data(), static_cast<uint32_t>(second.size())));
  // substr(11) strips the 11-character "Win/Munged/" prefix, leaving the name under the language
  // folder.
  const std::string firstName = first.substr(11);
  const std::string secondName = second.substr(11);
  SetLanguageCode("de");
  WriteFile(Localized("de", firstName), "first");
  EXPECT_EQ(Contents(first), "first");
  // The second path has the same hash but no copy yet, so the first path's cached hit must not
  // answer for it.
  EXPECT_EQ(Opened(second), second);
  WriteFile(Localized("de", secondName), "second");
  ClearFileCaches();
  EXPECT_EQ(Contents(first), "first");
  EXPECT_EQ(Contents(second), "second");
  // Reading the paths in turn checks that neither entry overwrote the other.
  EXPECT_EQ(Contents(first), "first");
}

}  // namespace
