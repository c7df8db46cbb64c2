/*
 * Declares the abstract HTTP task. The subclass implements the pure virtual setters, Reset and the
 * two Perform methods, stores the response in the protected fields, and ends each transfer by
 * calling Finish. The base class keeps what every transfer needs: the request headers, the
 * redirect flag, the timeout and the script's callback. It also provides HttpGet and HttpPost,
 * which chain Reset and the setters in a fixed order.
 */
#ifndef RIRAHTTPTASK_H
#define RIRAHTTPTASK_H

#include "RIRALuaClass.h"

#include <map>
#include <string>

// One HTTP request and, once it has run, its response: what scripts set up,
// start blocking or in the background, and hear back from. The transfer
// itself is the subclass's.
class RIRAHttpTask : public virtual RIRALuaObject {
 public:
  // The values run 0 to 4 in this order, and the subclass indexes its verb names by them.
  enum : uint32_t { HTTP_GET, HTTP_HEAD, HTTP_POST, HTTP_PUT, HTTP_DELETE };

  static const char* const DEFAULT_USER_AGENT;

  RIRAHttpTask();
  ~RIRAHttpTask() override;

  // Copies the response body into the buffer and returns the number of bytes copied.
  virtual uint32_t GetData(void* buffer, uint32_t size);
  virtual void PerformAsync() = 0;
  virtual void PerformSync() = 0;
  virtual void Reset() = 0;
  virtual void SetBody(const void* data, uint32_t size) = 0;
  virtual void SetCookieDst(const char* file) = 0;
  virtual void SetCookieSrc(const char* file) = 0;
  virtual void SetUrl(const char* url) = 0;
  virtual void SetUserAgent(const char* agent) = 0;
  virtual void SetVerb(uint32_t verb) = 0;
  virtual void SetVerbose(bool verbose) = 0;

  void HttpGet(const char* url, const char* userAgent, bool verbose);
  void HttpPost(const char* url, const char* userAgent, const void* data, uint32_t size, bool verbose);
  void SetHeader(const char* key, const char* value) { mHeaders[key] = value; }
  void SetFollowRedirects(bool follow) { mFollowRedirects = follow; }

  uint32_t GetResponseCode() const { return mResponseCode; }
  const std::string& GetResponseBody() const { return mResponseBody; }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  // Runs the script's callback with the task and the response code.
  void Finish();

  // Setting a header name a second time replaces its earlier value, and names are compared with
  // their case.
  std::map<std::string, std::string> mHeaders;
  std::string mResponseBody;
  bool mFollowRedirects = false;
  uint32_t mResponseCode = 0;
  // Filled by the subclass while a response arrives, and matched exactly by getResponseHeader.
  std::map<std::string, std::string> mResponseHeaders;
  // The same default that setTimeout restores when it gets no number.
  uint32_t mTimeout = 15;
  RIRALuaLocalRef mCallback;

 private:
  static int _getResponseCode(lua_State* L);
  static int _getResponseHeader(lua_State* L);
  static int _getSize(lua_State* L);
  static int _getString(lua_State* L);
  static int _httpGet(lua_State* L);
  static int _httpPost(lua_State* L);
  static int _parseXml(lua_State* L);
  static int _performAsync(lua_State* L);
  static int _performSync(lua_State* L);
  static int _setBody(lua_State* L);
  static int _setCallback(lua_State* L);
  static int _setCookieDst(lua_State* L);
  static int _setCookieSrc(lua_State* L);
  static int _setFollowRedirects(lua_State* L);
  static int _setHeader(lua_State* L);
  static int _setTimeout(lua_State* L);
  static int _setUrl(lua_State* L);
  static int _setUserAgent(lua_State* L);
  static int _setVerb(lua_State* L);
  static int _setVerbose(lua_State* L);
};

#endif
