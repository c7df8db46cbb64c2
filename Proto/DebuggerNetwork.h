#ifndef DEBUGGERNETWORK_H
#define DEBUGGERNETWORK_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct bufferevent;
struct evconnlistener;
struct event;
struct event_base;
struct sockaddr;

namespace debug {
class DebugRequestMessage;
}

class DebuggerNetwork;

// One accepted client. Only the network thread frees its socket; the main thread
// writes to it while it is open and prunes the record once it is closed.
class DebuggerConnection {
 public:
  DebuggerConnection(DebuggerNetwork& network, bufferevent* buffered, bool authorized)
      : mAuthorized(authorized), mNetwork(network), mBuffered(buffered) {}

  bool IsClosed() const { return mClosed.load(); }

 private:
  friend class DebuggerNetwork;

  std::atomic<bool> mClosed{false};
  // False until the first frame carried the token, when one is required.
  bool mAuthorized;
  DebuggerNetwork& mNetwork;
  bufferevent* mBuffered;  // guarded by the network's connection lock
  // When it last asked for something (or, until it has, came in), in the order
  // of the network's arrivals; network thread only.
  uint64_t mLastAsked = 0;
  bool mHasAsked = false;
  // Requests queued and not served yet, and their size; guarded by the
  // connection lock. Past the bound the connection is not read.
  size_t mUnserved = 0;
  size_t mUnservedBytes = 0;
  bool mReadingHeld = false;
};

// Where the debugger listens and whom it lets in.
struct DebuggerNetworkSettings {
  std::string mAddress = "127.0.0.1";
  uint16_t mPort = 0;
  // When not empty, the first frame of every connection must hold exactly this.
  std::string mToken;
  // IPv4 address of the interface the announcement leaves by; empty: no announcement.
  std::string mAnnounceInterface;
  size_t mMaxClients = 4;
  // A connection with this many requests (or bytes of them) waiting for the
  // game is not read until the game has served half of them.
  size_t mMaxUnserved = 1024;
  size_t mMaxUnservedBytes = 4u << 20;
  // Replies waiting for a peer that does not read; past this it is dropped.
  size_t mMaxPendingOutput = 4u << 20;
};

// The debugger's sockets: a TCP listener whose clients exchange length-prefixed
// messages, and the multicast announcement. A network thread does all socket
// work; the main thread only appends to output buffers.
class DebuggerNetwork {
 public:
  typedef std::function<void(std::shared_ptr<DebuggerConnection>, std::unique_ptr<debug::DebugRequestMessage>)>
      RequestSink;
  // Told of a connection that went; answers how many of its requests it dropped.
  typedef std::function<size_t(const DebuggerConnection*)> GoneSink;

  static const char* const kAnnounceGroup;
  static const uint16_t kAnnouncePort = 42085;
  static const uint32_t kMaxFrameLength = 16u << 20;
  // Before the token is checked only a frame that could hold it is buffered.
  static const uint32_t kMaxFirstFrameLength = 4096;
  static const int kAnnounceMilliseconds = 250;

  // Null when any part of the set-up fails; the network thread runs once this returns.
  static std::unique_ptr<DebuggerNetwork> Create(const DebuggerNetworkSettings& settings, const char* targetName,
                                                 RequestSink sink, GoneSink gone = nullptr);
  // Sends every client the closing frame and joins the network thread.
  ~DebuggerNetwork();

  DebuggerNetwork(const DebuggerNetwork&) = delete;
  DebuggerNetwork& operator=(const DebuggerNetwork&) = delete;

  // A complete frame, length prefix included: to one connection, or to every
  // client when the connection is null (closed ones are pruned on the way).
  void PostFrame(DebuggerConnection* connection, const void* bytes, size_t length);
  // Closed connections that were not pruned yet still count.
  bool HasClients();
  // Only clients whose connection is still open.
  bool HasOpenClients();
  // Main thread: the game is done with a request the connection sent.
  void RequestServed(DebuggerConnection* connection, const debug::DebugRequestMessage& request);
  // Takes as long whatever the bytes are, so the time tells nothing of the token.
  static bool TokenMatches(const std::string& token, const uint8_t* bytes, size_t length);
  uint16_t GetPort() const { return mPort.load(); }
  // The largest frame a reply may be: as much as a client may leave unread.
  size_t GetMaxReply() const { return mSettings.mMaxPendingOutput; }

 private:
  DebuggerNetwork(const DebuggerNetworkSettings& settings, const char* targetName, RequestSink sink, GoneSink gone);
  bool Open();
  bool OpenAnnounceSocket();
  void Shutdown();
  void CloseAll();
  void WaitForThread();

  void ThreadMain();
  void Announce();
  void Accept(int socket);
  void ReadFrames(DebuggerConnection& connection);
  bool TakeFrame(DebuggerConnection& connection, const uint8_t* payload, uint32_t length);
  bool HoldReading(DebuggerConnection& connection);
  void FreeConnection(DebuggerConnection& connection);
  void MakeRoom(const DebuggerConnection* entering, bool showedToken);
  void AppendOutput(DebuggerConnection& connection, const void* bytes, size_t length);
  void Abort(DebuggerConnection& connection);

  static void OnAccept(evconnlistener* listener, int socket, sockaddr* address, int length, void* network);
  static void OnAnnounceTimer(int, short, void* network);
  static void OnReadable(bufferevent* buffered, void* connection);
  static void OnConnectionEvent(bufferevent* buffered, short what, void* connection);
  static void OnShutdown(int, short, void* network);
  static void OnClosingFlushed(bufferevent* buffered, void* connection);
  static void OnClosingEvent(bufferevent* buffered, short what, void* connection);

  DebuggerNetworkSettings mSettings;
  std::string mTargetName;
  RequestSink mSink;
  GoneSink mGone;
  uint32_t mProcessId;
  std::string mExecutableName;

  event_base* mBase = nullptr;
  evconnlistener* mListener = nullptr;
  event* mAnnounceTimer = nullptr;
  int mUdpSocket = -1;
  std::atomic<uint16_t> mPort{0};
  // Counts arrivals and requests that ask for something; network thread only.
  uint64_t mArrivals = 0;

  // Guards the lists and every connection's buffered-socket pointer.
  mutable std::mutex mConnectionsLock;
  // The clients in order of acceptance, closed ones until they are pruned.
  std::vector<std::shared_ptr<DebuggerConnection>> mConnections;
  // Every record whose socket the network thread has not freed yet.
  std::vector<std::shared_ptr<DebuggerConnection>> mLive;

  std::thread mThread;
  std::mutex mThreadLock;
  std::condition_variable mThreadEnded;
  bool mThreadDone = false;
};

#endif
