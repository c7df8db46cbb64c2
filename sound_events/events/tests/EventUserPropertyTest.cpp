/*
 * Builds a byte image of user-property records (a counted name, a type word, then a value whose
 * form depends on the type) and reads it into a list. The test then checks that Set copies string
 * text, that Find matches names without regard to case and returns the first of two same-named
 * properties, how Info maps between names and indices, and that CopyFrom duplicates a string
 * value.
 */
#include "EventUserProperty.h"
#include "ProjectFileReader.h"
#include "SKFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads the user-property records of an image into a list.
struct Properties {
  USLeanList list;
  explicit Properties(const std::string& image) {
    SKFile* file = nullptr;
    EXPECT_EQ(SKFile::OpenMemory(image.data(), static_cast<uint32_t>(image.size()), &file), SK_OK);
    ProjectFileReader reader(file, file->GetSize());
    // Each property is pushed onto the list before Read, so one whose read fails is still released
    // by the destructor.
    while (reader.Remaining()) {
      EventUserProperty* property = EventUserProperty::Create();
      list.PushBack(property->mLink);
      if (property->Read(reader, nullptr) != SK_OK) break;
    }
    SKFile::Close(file);
  }
  ~Properties() { EventUserProperty::ReleaseAll(list, nullptr); }
};

// Bytes are in host order, the same order the reader sees from this buffer.
std::string U32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
// The count includes the terminating NUL, so "gun" is stored as 4, then 'g', 'u', 'n', 0.
std::string Counted(const std::string& text) { return U32(static_cast<uint32_t>(text.size() + 1)) + text + '\0'; }

TEST(EventUserPropertyTest, AWrittenTextIsThePropertysOwnCopy) {
  // Four records: MaxRetriggerInstances (type 0, value 3), Label (type 2, "gun"), Odd (type 3,
  // with no value bytes) and a second Label (type 0, value 9).
  Properties p(Counted("MaxRetriggerInstances") + U32(0) + U32(3) + Counted("Label") + U32(2) + Counted("gun") +
               Counted("Odd") + U32(3) + Counted("Label") + U32(0) + U32(9));
  EventUserProperty* label = EventUserProperty::Find(p.list, "LABEL");
  ASSERT_TRUE(label);
  char text[] = "rifle";
  EventUserProperty::Value value{};
  value.s = text;
  ASSERT_EQ(label->Set(value), SK_OK);
  std::strcpy(text, "bow");  // the caller's buffer changes; the property keeps its text
  EventUserProperty::Value read{};
  label->Get(&read);
  EXPECT_STREQ(read.s, "rifle");
  EXPECT_NE(read.s, text);
  value.s = "sword";
  ASSERT_EQ(label->Set(value), SK_OK);  // the earlier copy is freed, never the caller's text
  label->Get(&read);
  EXPECT_STREQ(read.s, "sword");

  // The first of two same-named properties answers; an unknown type carries no value.
  EXPECT_EQ(label, EventUserProperty::AtIndex(p.list, EventUserProperty::kFirstIndex + 1));
  // The first record sits at index 53, so the four records take indices 53 to 56.
  EXPECT_EQ(EventUserProperty::Find(p.list, "maxretriggerinstances"), EventUserProperty::AtIndex(p.list, 53));
  // A preset value shows that Get on an unknown type leaves the output untouched.
  read.i = 77;
  EventUserProperty::Find(p.list, "odd")->Get(&read);
  EXPECT_EQ(read.i, 77);
  int index = 0;
  const char* name = "odd";
  int32_t type = -1;
  // When a name is given, Info finds it by name and fills in the index and the type.
  ASSERT_EQ(EventUserProperty::Info(p.list, &index, &name, &type), SK_OK);
  EXPECT_EQ(index, 55);
  EXPECT_EQ(type, 3);
  name = nullptr;
  index = 54;
  // When the name is null, Info works the other way, from index to name.
  ASSERT_EQ(EventUserProperty::Info(p.list, &index, &name, &type), SK_OK);
  EXPECT_STREQ(name, "Label");
  index = 57;
  name = nullptr;
  // 57 is past the last record at 56.
  EXPECT_EQ(EventUserProperty::Info(p.list, &index, &name, &type), SK_ERR_INVALID_PARAM);

  EventUserProperty* copy = EventUserProperty::Create();
  ASSERT_EQ(copy->CopyFrom(*label), SK_OK);
  copy->Get(&read);
  EXPECT_STREQ(read.s, "sword");
  copy->Release(nullptr);
}

}  // namespace
