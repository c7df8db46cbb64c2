// libcurl and the many libraries it needs are loaded on the first call that
// needs them, not with the program: most runs make no transfer, and loading
// them was a large share of a headless start. The program's calls land here
// and go on to the library; global initialisation is counted until the load
// and done then.

#include "zl_assert.h"

// The definitions below are the functions themselves, not the checking macros.
#define CURL_DISABLE_TYPECHECK
// The Lua module calls the form functions libcurl marks deprecated; they pass through as they are.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <vector>

namespace {

std::mutex sMutex;
void* sLibrary = nullptr;
long sPendingFlags = CURL_GLOBAL_DEFAULT;
int sPendingInits = 0;

void* LoadLibrary() {
  std::lock_guard<std::mutex> lock(sMutex);
  if (sLibrary) return sLibrary;
  void* library = dlopen(ZL_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ZL_ASSERT_MSG(library, "libcurl loads (" ZL_CURL_LIBRARY ")");
  auto init = reinterpret_cast<decltype(&curl_global_init)>(dlsym(library, "curl_global_init"));
  for (; sPendingInits > 0; --sPendingInits) init(sPendingFlags);
  sLibrary = library;
  return library;
}

void* Symbol(const char* name) {
  void* symbol = dlsym(LoadLibrary(), name);
  ZL_ASSERT_MSG(symbol, name);
  return symbol;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(Symbol(name));
}

#define ZL_CURL_REAL(function) static const auto real = Real<decltype(&function)>(#function)

// A value of the form's argument list in the shape CURLFORM_ARRAY takes: lengths travel as pointer-sized numbers.
char* FormValue(CURLformoption option, va_list& args) {
  switch (option) {
    case CURLFORM_NAMELENGTH:
    case CURLFORM_CONTENTSLENGTH:
    case CURLFORM_BUFFERLENGTH: return reinterpret_cast<char*>(static_cast<intptr_t>(va_arg(args, long)));
    case CURLFORM_CONTENTLEN: return reinterpret_cast<char*>(static_cast<intptr_t>(va_arg(args, curl_off_t)));
    default: return va_arg(args, char*);
  }
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  {
    std::lock_guard<std::mutex> lock(sMutex);
    if (!sLibrary) {
      sPendingFlags = flags;
      ++sPendingInits;
      return CURLE_OK;
    }
  }
  ZL_CURL_REAL(curl_global_init);
  return real(flags);
}

void curl_global_cleanup() {
  {
    std::lock_guard<std::mutex> lock(sMutex);
    if (!sLibrary) {
      if (sPendingInits > 0) --sPendingInits;
      return;
    }
  }
  ZL_CURL_REAL(curl_global_cleanup);
  real();
}

CURL* curl_easy_init() {
  ZL_CURL_REAL(curl_easy_init);
  return real();
}

void curl_easy_cleanup(CURL* curl) {
  ZL_CURL_REAL(curl_easy_cleanup);
  real(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
  ZL_CURL_REAL(curl_easy_perform);
  return real(curl);
}

// The two entry points whose last named parameter is an enum are defined
// under other names and exported under theirs: va_start must follow a
// parameter whose type is not promoted, and an enum is (to int), so these
// definitions take the int the enum arrives as.
CURLcode ZLCurlEasySetopt(CURL* curl, int option, ...) __asm__("curl_easy_setopt");
CURLcode ZLCurlEasyGetinfo(CURL* curl, int info, ...) __asm__("curl_easy_getinfo");

// One argument follows, its type given by the option's range.
CURLcode ZLCurlEasySetopt(CURL* curl, int option, ...) {
  ZL_CURL_REAL(curl_easy_setopt);
  const auto typed = static_cast<CURLoption>(option);
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(curl, typed, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(curl, typed, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = real(curl, typed, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(curl, typed, va_arg(args, curl_off_t));
  } else {
    result = real(curl, typed, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every result is written through one pointer.
CURLcode ZLCurlEasyGetinfo(CURL* curl, int info, ...) {
  ZL_CURL_REAL(curl_easy_getinfo);
  va_list args;
  va_start(args, info);
  CURLcode result = real(curl, static_cast<CURLINFO>(info), va_arg(args, void*));
  va_end(args);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  ZL_CURL_REAL(curl_easy_strerror);
  return real(code);
}

char* curl_escape(const char* text, int length) {
  ZL_CURL_REAL(curl_escape);
  return real(text, length);
}

char* curl_unescape(const char* text, int length) {
  ZL_CURL_REAL(curl_unescape);
  return real(text, length);
}

void curl_free(void* pointer) {
  ZL_CURL_REAL(curl_free);
  real(pointer);
}

char* curl_version() {
  ZL_CURL_REAL(curl_version);
  return real();
}

curl_version_info_data* curl_version_info(CURLversion version) {
  ZL_CURL_REAL(curl_version_info);
  return real(version);
}

// The option and value pairs up to CURLFORM_END travel on as one
// CURLFORM_ARRAY, whose entries are copied in where the caller gave one.
CURLFORMcode curl_formadd(struct curl_httppost** post, struct curl_httppost** last, ...) {
  ZL_CURL_REAL(curl_formadd);
  std::vector<curl_forms> forms;
  va_list args;
  va_start(args, last);
  for (auto option = static_cast<CURLformoption>(va_arg(args, int)); option != CURLFORM_END;
       option = static_cast<CURLformoption>(va_arg(args, int))) {
    if (option == CURLFORM_ARRAY) {
      for (const curl_forms* entry = va_arg(args, const curl_forms*); entry->option != CURLFORM_END; ++entry)
        forms.push_back(*entry);
    } else {
      forms.push_back(curl_forms{option, FormValue(option, args)});
    }
  }
  va_end(args);
  forms.push_back(curl_forms{CURLFORM_END, nullptr});
  return real(post, last, CURLFORM_ARRAY, forms.data(), CURLFORM_END);
}

void curl_formfree(struct curl_httppost* form) {
  ZL_CURL_REAL(curl_formfree);
  real(form);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  ZL_CURL_REAL(curl_slist_append);
  return real(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
  ZL_CURL_REAL(curl_slist_free_all);
  real(list);
}

CURLM* curl_multi_init() {
  ZL_CURL_REAL(curl_multi_init);
  return real();
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  ZL_CURL_REAL(curl_multi_cleanup);
  return real(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  ZL_CURL_REAL(curl_multi_add_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  ZL_CURL_REAL(curl_multi_remove_handle);
  return real(multi, curl);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  ZL_CURL_REAL(curl_multi_perform);
  return real(multi, running);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  ZL_CURL_REAL(curl_multi_info_read);
  return real(multi, queued);
}

}  // extern "C"
