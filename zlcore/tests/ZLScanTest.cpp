/*
 * Runs one table of zl_fscanf cases twice: once against loose files and once against the same
 * files as deflated zip entries. Each case checks the count returned, the values stored and the
 * text left unread. The values go through a union, so one pair of buffers serves every conversion.
 * Render turns them back into text for comparison.
 */
#include "FileTestFolder.h"

#include <cstring>

namespace {

// Storage large enough for any conversion in the table; zl_fscanf writes into it as whatever type
// the format names.
union ScanValue {
  int mInt;
  float mFloat;
  double mDouble;
  char mText[16];
};

struct ScanCase {
  const char* mContent;
  const char* mFormat;
  char mType;  // i int, f float, d double, s text, c character
  // mCount is the expected return value. mValues joins the rendered results with a comma. mRest is
  // what zl_fgetc reads after the scan.
  int mCount;
  const char* mValues;
  const char* mRest;
};

// Formats a value by the table's type letter; float and double use %g, so 1500.0 renders as
// "1500".
std::string Render(const ScanValue& value, char type) {
  char text[32];
  switch (type) {
    case 'i': std::snprintf(text, sizeof(text), "%d", value.mInt); break;
    case 'f': std::snprintf(text, sizeof(text), "%g", value.mFloat); break;
    case 'd': std::snprintf(text, sizeof(text), "%g", value.mDouble); break;
    case 'c': std::snprintf(text, sizeof(text), "%c", value.mText[0]); break;
    default: std::snprintf(text, sizeof(text), "%s", value.mText); break;
  }
  return text;
}

// A number stops before any character that cannot continue it, so "1e+x" keeps "e+x" and "2.x"
// keeps ".x". After %s the following space is consumed, while after a number it stays. An unknown
// conversion or a mismatched literal ends the scan with the count already reached. A field
// suppressed with * is not counted.
const ScanCase kCases[] = {
    {"3.25\n", "%lf", 'd', 1, "3.25", "\n"},
    {"-1.5e3z", "%lf", 'd', 1, "-1500", "z"},
    {"12abc", "%d", 'i', 1, "12", "abc"},
    {"1e+x", "%f", 'f', 1, "1", "e+x"},
    {"2.x", "%f", 'f', 1, "2", ".x"},
    {"1,2", "%d,%d", 'i', 2, "1,2", ""},
    {"0x1F", "%x", 'i', 1, "31", ""},
    {"0 ", "%x", 'i', 1, "0", " "},
    {"017", "%o", 'i', 1, "15", ""},
    {"abc", "%d", 'i', 0, "", "abc"},
    {"5 7", "%*d %d", 'i', 1, "7", ""},
    {"word next", "%s", 's', 1, "word", "next"},
    {"abcdef", "%3s", 's', 1, "abc", "def"},
    {"xy", "%c", 'c', 1, "x", "y"},
    {"9;", "%d%q", 'i', 1, "9", ";"},
    {"1;2", "%d+%d", 'i', 1, "1", ";2"},
    // Leading white space is skipped, as the C runtime does.
    {"  42\n", "%d", 'i', 1, "42", "\n"},
    {"\t 2.5 ", "%lf", 'd', 1, "2.5", " "},
};

class ZLScanTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    for (size_t i = 0; i < std::size(kCases); ++i) WriteFile("s/c" + std::to_string(i) + ".txt", kCases[i].mContent);
    WriteFile("s/numbers.txt", "10 20\n30");
    // -9 deflates every entry, so the archive side reads compressed data.
    Shell("cd s && zip -q -9 ../a.zip *.txt");
    ASSERT_EQ(zl_mount_virtual("m", "a.zip"), 0);
  }

  static std::string Rest(ZLFILE* file) {
    std::string rest;
    for (int c; (c = zl_fgetc(file)) != EOF;) rest += static_cast<char>(c);
    return rest;
  }
};

TEST_F(ZLScanTest, ScansFieldsFromFilesAndArchiveEntries) {
  for (const char* folder : {"s/", "m/"}) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const ScanCase& c = kCases[i];
      SCOPED_TRACE(std::string(folder) + " " + c.mFormat + " over \"" + c.mContent + "\"");
      ZLFILE* file = zl_fopen((folder + ("c" + std::to_string(i)) + ".txt").c_str(), "rb");
      ASSERT_NE(file, nullptr);
      ScanValue first = {}, second = {};
      EXPECT_EQ(zl_fscanf(file, c.mFormat, &first, &second), c.mCount);
      std::string values = c.mCount > 0 ? Render(first, c.mType) : "";
      if (c.mCount > 1) values += "," + Render(second, c.mType);
      EXPECT_EQ(values, c.mValues);
      EXPECT_EQ(Rest(file), c.mRest);
      zl_fclose(file);
    }
  }
}

TEST_F(ZLScanTest, RepeatedNumberReadsWalkThroughTheText) {
  for (const char* path : {"s/numbers.txt", "m/numbers.txt"}) {
    ZLFILE* file = zl_fopen(path, "rb");
    double values[3] = {};
    // Three reads cross a space and a newline: 10, 20, then 30.
    for (double& value : values) EXPECT_EQ(zl_fscanf(file, "%lf", &value), 1) << path;
    EXPECT_EQ(values[2], 30.0);
    EXPECT_EQ(values[0] + values[1], 30.0);
    double none = 0;
    // At the end of the text a further read returns 0 rather than EOF; only the null handle below
    // gives EOF.
    EXPECT_EQ(zl_fscanf(file, "%lf", &none), 0);
    zl_fclose(file);
  }
  EXPECT_EQ(zl_fscanf(nullptr, "%d"), EOF);
}

}  // namespace
