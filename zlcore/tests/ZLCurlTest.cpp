#include "ScratchFolder.h"

#define CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <string>

namespace {

// Returning the full size*count tells libcurl that every byte was taken; a smaller value makes the
// transfer fail.
size_t Collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

class ZLCurlTest : public ::testing::Test, protected ScratchFolder {
 protected:
  void SetUp() override { MakeFolder("zl_curl_"); }
  void TearDown() override { RemoveFolder(); }
};

// Each range of options passes its argument through as its own type: a long,
// an object pointer, a function pointer and a 64-bit size.
TEST_F(ZLCurlTest, OptionsOfEveryKindReachTheLibrary) {
  WriteFile(mFolder + "/page.txt", "hello world");
  std::string url = "file://" + mFolder + "/page.txt";
  std::string body;
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body), CURLE_OK);
  EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
  EXPECT_EQ(body, "hello world");
  curl_off_t received = 0;
  EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received), CURLE_OK);
  EXPECT_EQ(received, 11);

  body.clear();
  // "hello world" has 11 bytes, so starting at offset 6 skips "hello " and leaves "world".
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(6)), CURLE_OK);
  EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
  EXPECT_EQ(body, "world");

  body.clear();
  // The resume offset is still set; with no body requested, nothing reaches Collect.
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L), CURLE_OK);
  EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
  EXPECT_EQ(body, "");
  curl_easy_cleanup(easy);
}

// Pairs with lengths, and a form array among them, make one part each call.
TEST_F(ZLCurlTest, FormPairsAndArraysReachTheLibrary) {
  curl_httppost* post = nullptr;
  curl_httppost* last = nullptr;
  // NAMELENGTH 4 cuts "name-cut" to "name", and CONTENTSLENGTH 3 limits the stored length of the
  // contents.
  EXPECT_EQ(curl_formadd(&post, &last, CURLFORM_COPYNAME, "name-cut", CURLFORM_NAMELENGTH, 4L, CURLFORM_PTRCONTENTS,
                         "contents", CURLFORM_CONTENTSLENGTH, 3L, CURLFORM_END),
            CURL_FORMADD_OK);
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(std::string(post->name, post->namelength), "name");
  EXPECT_EQ(post->contentlen, 3);

  curl_forms forms[] = {{CURLFORM_COPYCONTENTS, "x"}, {CURLFORM_END, nullptr}};
  EXPECT_EQ(curl_formadd(&post, &last, CURLFORM_COPYNAME, "second", CURLFORM_ARRAY, forms, CURLFORM_END),
            CURL_FORMADD_OK);
  // The second call appends a part, so last moves off the first.
  ASSERT_NE(last, post);
  EXPECT_STREQ(last->name, "second");
  EXPECT_STREQ(last->contents, "x");

  // A name with no contents is rejected as incomplete and adds no part.
  EXPECT_EQ(curl_formadd(&post, &last, CURLFORM_COPYNAME, "third", CURLFORM_END), CURL_FORMADD_INCOMPLETE);
  curl_formfree(post);
}

}  // namespace
