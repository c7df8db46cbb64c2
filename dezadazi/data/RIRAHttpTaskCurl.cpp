#include "RIRAHttpTaskCurl.h"

#include "USFileUtil.h"
#include "ZLProcess.h"

#include <cctype>
#include <cstring>
#include <strings.h>

const char* const RIRAHttpTaskCurl::CA_FILE_VARIABLE = "QUILLMOOR_CA_FILE";

namespace {

const char* const kVerbs[] = {"GET", "HEAD", "POST", "PUT", "DELETE"};
const char* const kSecretHeaders[] = {"authorization", "proxy-authorization", "cookie", "set-cookie"};

std::string Trimmed(const char* begin, const char* end) {
  while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  return std::string(begin, end);
}

bool IsSecretHeader(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string name = Trimmed(line.data(), line.data() + colon);
  for (const char* secret : kSecretHeaders) {
    if (strcasecmp(name.c_str(), secret) == 0) return true;
  }
  return false;
}

bool MentionsCookie(const std::string& line) {
  std::string lower = line;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("cookie") != std::string::npos;
}

// One line of verbose output as libcurl's own verbose mode shows it, with
// credentials and cookies left out.
void PrintDebugLine(curl_infotype type, const std::string& line) {
  const char* prefix = type == CURLINFO_TEXT ? "* " : type == CURLINFO_HEADER_IN ? "< " : "> ";
  if (type == CURLINFO_TEXT && MentionsCookie(line)) {
    zl_fprintf(zl_stderr, "%s[cookie details left out]\n", prefix);
  } else if (type != CURLINFO_TEXT && IsSecretHeader(line)) {
    zl_fprintf(zl_stderr, "%s%s: [left out]\n", prefix, line.substr(0, line.find(':')).c_str());
  } else {
    zl_fprintf(zl_stderr, "%s%s\n", prefix, line.c_str());
  }
}

}  // namespace

RIRAHttpTaskCurl::RIRAHttpTaskCurl() {
  RTTI_BEGIN(RIRAHttpTaskCurl)
    RTTI_EXTEND(RIRAHttpTask)
  RTTI_END
  Clear();
}

RIRAHttpTaskCurl::~RIRAHttpTaskCurl() {
  Clear();
}

template <typename T>
void RIRAHttpTaskCurl::SetOption(CURLoption option, T value) {
  CURLcode result = curl_easy_setopt(mEasy, option, value);
  if (result != CURLE_OK) zl_printf("%s\n", curl_easy_strerror(result));
}

// The easy handle is made when first needed: a task made only to be asked its
// class (registration, getClassName) leaves libcurl unloaded.
bool RIRAHttpTaskCurl::AffirmEasy() {
  InitEasy();
  return mEasy != nullptr;
}

void RIRAHttpTaskCurl::InitEasy() {
  if (mEasy) return;
  mEasy = curl_easy_init();
  if (!mEasy) return;
  SetOption(CURLOPT_HEADERFUNCTION, OnHeader);
  SetOption(CURLOPT_HEADERDATA, this);
  SetOption(CURLOPT_WRITEFUNCTION, OnWrite);
  SetOption(CURLOPT_WRITEDATA, this);
  SetOption(CURLOPT_FAILONERROR, 1L);
  SetOption(CURLOPT_NOPROGRESS, 1L);
  SetOption(CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(CURLOPT_SSL_VERIFYHOST, 2L);
  SetOption(CURLOPT_NOSIGNAL, 1L);
  SetOption(CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  SetOption(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  SetOption(CURLOPT_DEBUGFUNCTION, OnDebug);
  SetOption(CURLOPT_DEBUGDATA, this);
  std::string caFile = ZLProcess::GetEnvironmentValue(CA_FILE_VARIABLE);
  if (!caFile.empty()) SetOption(CURLOPT_CAINFO, caFile.c_str());
}

// A transfer still running is dropped with its handle.
void RIRAHttpTaskCurl::Clear() {
  if (RIRAUrlMgrCurl* manager = RIRAGlobals::GetPtr<RIRAUrlMgrCurl>()) manager->RemoveHandle(*this);
  mUrl.clear();
  mRequestBody.clear();
  mReceived.clear();
  mCookieJar.clear();
  mResponseBody.clear();
  mResponseHeaders.clear();
  mResponseCode = 0;
  if (mEasy) curl_easy_cleanup(mEasy);
  mEasy = nullptr;
  if (mHeaderList) curl_slist_free_all(mHeaderList);
  mHeaderList = nullptr;
}

void RIRAHttpTaskCurl::Reset() {
  Clear();
  InitEasy();
}

void RIRAHttpTaskCurl::SetUrl(const char* url) {
  if (!AffirmEasy()) return;
  SetOption(CURLOPT_URL, url);
  mUrl = url;
}

// Verbs beyond the five keep the last request word.
void RIRAHttpTaskCurl::SetVerb(uint32_t verb) {
  if (!AffirmEasy()) return;
  if (verb <= HTTP_DELETE) SetOption(CURLOPT_CUSTOMREQUEST, kVerbs[verb]);
  SetOption(CURLOPT_NOBODY, verb == HTTP_HEAD ? 1L : 0L);
}

void RIRAHttpTaskCurl::SetBody(const void* data, uint32_t size) {
  if (!AffirmEasy()) return;
  mRequestBody.assign(static_cast<const char*>(data), size);
  SetOption(CURLOPT_POSTFIELDS, mRequestBody.c_str());
  SetOption(CURLOPT_POSTFIELDSIZE, static_cast<long>(size));
}

void RIRAHttpTaskCurl::SetUserAgent(const char* agent) {
  if (AffirmEasy()) SetOption(CURLOPT_USERAGENT, agent);
}

// Verbose output goes through the debug callback, which leaves secrets out.
void RIRAHttpTaskCurl::SetVerbose(bool verbose) {
  if (AffirmEasy()) SetOption(CURLOPT_VERBOSE, verbose ? 1L : 0L);
}

// The file cookies are read from.
void RIRAHttpTaskCurl::SetCookieDst(const char* file) {
  if (AffirmEasy()) SetOption(CURLOPT_COOKIEFILE, USFileUtil::GetAbsoluteFilePath(file).c_str());
}

// The file cookies are written to when the handle goes; it holds secrets,
// so it is made, or kept, readable by its owner only before libcurl writes
// it (libcurl keeps an existing file's permissions).
void RIRAHttpTaskCurl::SetCookieSrc(const char* file) {
  if (!AffirmEasy()) return;
  mCookieJar = USFileUtil::GetAbsoluteFilePath(file);
  SetOption(CURLOPT_COOKIEJAR, mCookieJar.c_str());
}

// Each transfer starts from an empty response and sends each header once.
void RIRAHttpTaskCurl::Prepare() {
  mReceived.clear();
  mResponseBody.clear();
  mResponseHeaders.clear();
  mResponseCode = 0;
  curl_slist_free_all(mHeaderList);
  mHeaderList = nullptr;
  for (const auto& header : mHeaders) {
    std::string line = header.first + (header.second.empty() ? ":" : ": " + header.second);
    if (curl_slist* list = curl_slist_append(mHeaderList, line.c_str())) mHeaderList = list;
  }
  SetOption(CURLOPT_HTTPHEADER, mHeaderList);
  SetOption(CURLOPT_CONNECTTIMEOUT, static_cast<long>(mConnectTimeout));
  SetOption(CURLOPT_FOLLOWLOCATION, mFollowRedirects ? 1L : 0L);
  SetOption(CURLOPT_TIMEOUT, static_cast<long>(mTimeout));
  if (!mCookieJar.empty()) USFileUtil::AffirmPrivateFile(mCookieJar.c_str());
}

void RIRAHttpTaskCurl::PerformAsync() {
  if (!AffirmEasy()) return;
  if (RIRAUrlMgrCurl* manager = RIRAGlobals::GetPtr<RIRAUrlMgrCurl>()) {
    manager->RemoveHandle(*this);
    Prepare();
    manager->AddHandle(*this);
  }
}

void RIRAHttpTaskCurl::PerformSync() {
  if (!AffirmEasy()) return;
  if (RIRAUrlMgrCurl* manager = RIRAGlobals::GetPtr<RIRAUrlMgrCurl>()) manager->RemoveHandle(*this);
  Prepare();
  Finish(curl_easy_perform(mEasy));
}

// Only a whole response counts: one that broke off (reset, time-out, fewer
// bytes than announced) reports code 0 and no body. A status of 400 or
// more ends the transfer before its body by design, and keeps its code.
void RIRAHttpTaskCurl::Finish(CURLcode result) {
  long code = 0;
  if (mEasy) curl_easy_getinfo(mEasy, CURLINFO_RESPONSE_CODE, &code);
  bool whole = result == CURLE_OK || result == CURLE_HTTP_RETURNED_ERROR;
  mResponseCode = whole ? static_cast<uint32_t>(code) : 0;
  mResponseBody.clear();
  if (whole) mResponseBody.swap(mReceived);
  mReceived.clear();
  RIRAHttpTask::Finish();
}

// Every response of a transfer (redirects, interim replies) starts its own
// headers. A name received twice keeps both values, joined by ",".
size_t RIRAHttpTaskCurl::OnHeader(char* text, size_t size, size_t count, void* task) {
  auto* self = static_cast<RIRAHttpTaskCurl*>(task);
  size_t length = size * count;
  if (length >= 5 && std::memcmp(text, "HTTP/", 5) == 0) self->mResponseHeaders.clear();
  const char* colon = static_cast<const char*>(std::memchr(text, ':', length));
  if (colon) {
    std::string name(text, static_cast<size_t>(colon - text));
    std::string value = Trimmed(colon + 1, text + length);
    auto found = self->mResponseHeaders.find(name);
    if (found == self->mResponseHeaders.end()) {
      self->mResponseHeaders.emplace(std::move(name), std::move(value));
    } else {
      found->second += "," + value;
    }
  }
  return length;
}

// Bodies grow with what arrives, never sized by what the server announced.
size_t RIRAHttpTaskCurl::OnWrite(char* data, size_t size, size_t count, void* task) {
  auto* self = static_cast<RIRAHttpTaskCurl*>(task);
  self->mReceived.append(data, size * count);
  return size * count;
}

int RIRAHttpTaskCurl::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void*) {
  if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  size_t start = 0;
  while (start < size) {
    const char* end = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
    size_t stop = end ? static_cast<size_t>(end - data) : size;
    std::string line(data + start, stop - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) PrintDebugLine(type, line);
    start = stop + 1;
  }
  return 0;
}

// The multi handle is made with the first transfer: making it loads libcurl,
// which a run without transfers never needs.
RIRAUrlMgrCurl::RIRAUrlMgrCurl() {
  RTTI_BEGIN(RIRAUrlMgrCurl)
    RTTI_EXTEND(RIRAObject)
  RTTI_END
}

RIRAUrlMgrCurl::~RIRAUrlMgrCurl() {
  if (mMulti) curl_multi_cleanup(mMulti);
}

// The task and its Lua side stay alive until its transfer has called back,
// even when no script refers to it any more.
void RIRAUrlMgrCurl::AddHandle(RIRAHttpTaskCurl& task) {
  CURL* easy = task.GetEasyHandle();
  if (easy && !mMulti) mMulti = curl_multi_init();
  if (!easy || !mMulti || mHandles.count(easy)) return;
  task.Retain();
  task.MakeStrongUserdata();
  curl_multi_add_handle(mMulti, easy);
  mHandles[easy] = &task;
  mMore = true;
}

void RIRAUrlMgrCurl::RemoveHandle(RIRAHttpTaskCurl& task) {
  auto entry = mHandles.find(task.GetEasyHandle());
  if (entry == mHandles.end()) return;
  curl_multi_remove_handle(mMulti, entry->first);
  mHandles.erase(entry);
  task.Release();
}

bool RIRAUrlMgrCurl::IsRunning(const RIRAHttpTaskCurl& task) const {
  return mHandles.count(task.GetEasyHandle()) > 0;
}

// A finished handle leaves the multi handle at once, so that its task can
// run again or be reset from its callback.
void RIRAUrlMgrCurl::Process() {
  if (!mMore || !mMulti) return;
  mMore = false;
  int running = 0;
  while (curl_multi_perform(mMulti, &running) == CURLM_CALL_MULTI_PERFORM) {
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(mMulti, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto entry = mHandles.find(message->easy_handle);
    if (entry == mHandles.end()) continue;
    RIRAHttpTaskCurl* task = entry->second;
    CURLcode result = message->data.result;
    curl_multi_remove_handle(mMulti, entry->first);
    mHandles.erase(entry);
    task->Finish(result);
    task->Release();
  }
  if (running) mMore = true;
}

// Transfers still running when the context goes are dropped, and their
// tasks let go while Lua can still collect them.
void RIRAUrlMgrCurl::OnGlobalsFinalize() {
  while (!mHandles.empty()) RemoveHandle(*mHandles.begin()->second);
}
