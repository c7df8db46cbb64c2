#ifndef RIRAHTTPTASKCURL_H
#define RIRAHTTPTASKCURL_H

#include "RIRAGlobals.h"
#include "RIRAHttpTask.h"

#include <curl/curl.h>

#include <map>
#include <string>

// An HTTP task whose transfer runs on a libcurl easy handle. Peers are
// verified over TLS, only http and https are spoken (redirects included),
// and a transfer that breaks off is reported as a failure: code 0, no body.
class RIRAHttpTaskCurl : public virtual RIRAHttpTask {
  RIRA_LUA_FACTORY(RIRAHttpTaskCurl)

 public:
  // Environment variable naming a CA bundle to trust instead of the system's.
  static const char* const CA_FILE_VARIABLE;
  static constexpr long MAX_REDIRECTS = 10;

  RIRAHttpTaskCurl();
  ~RIRAHttpTaskCurl() override;

  void PerformAsync() override;
  void PerformSync() override;
  void Reset() override;
  void SetBody(const void* data, uint32_t size) override;
  void SetCookieDst(const char* file) override;
  void SetCookieSrc(const char* file) override;
  void SetUrl(const char* url) override;
  void SetUserAgent(const char* agent) override;
  void SetVerb(uint32_t verb) override;
  void SetVerbose(bool verbose) override;

  CURL* GetEasyHandle() const { return mEasy; }
  // The end of a transfer, with libcurl's result for it.
  void Finish(CURLcode result);

 private:
  void Clear();
  void InitEasy();
  bool AffirmEasy();
  void Prepare();
  template <typename T>
  void SetOption(CURLoption option, T value);

  static size_t OnHeader(char* text, size_t size, size_t count, void* task);
  static size_t OnWrite(char* data, size_t size, size_t count, void* task);
  static int OnDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* task);

  std::string mUrl;
  uint32_t mConnectTimeout = 10;
  CURL* mEasy = nullptr;
  curl_slist* mHeaderList = nullptr;
  std::string mRequestBody;
  std::string mReceived;
  std::string mCookieJar;
};

// Runs the background transfers of every task through one libcurl multi
// handle, advanced by each simulation update; holds each task, and its Lua
// side, until its transfer has called back.
class RIRAUrlMgrCurl : public RIRAGlobalsFinalizer, public RIRAGlobalClass<RIRAUrlMgrCurl, RIRAObject> {
 public:
  RIRAUrlMgrCurl();
  ~RIRAUrlMgrCurl() override;

  void AddHandle(RIRAHttpTaskCurl& task);
  // Drops a transfer that has not finished, without calling back.
  void RemoveHandle(RIRAHttpTaskCurl& task);
  bool IsRunning(const RIRAHttpTaskCurl& task) const;
  void Process();

  void OnGlobalsFinalize() override;

 private:
  std::map<CURL*, RIRAHttpTaskCurl*> mHandles;
  CURLM* mMulti = nullptr;
  bool mMore = false;
};

#endif
