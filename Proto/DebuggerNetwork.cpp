#include "DebuggerNetwork.h"

#include "ZLProcess.h"
#include "broadcast.pb.h"
#include "debug.pb.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <event2/thread.h>
#include <event2/util.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <tuple>

const char* const DebuggerNetwork::kAnnounceGroup = "225.0.0.3";

namespace {

const int kShutdownWaitMilliseconds = 1500;

void Output(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Output(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ZLProcess::DebugOutput(text);
}

void LogFromLibrary(int severity, const char* message) {
  Output("libevent log %d: %s\n", severity, message);
}

void FatalFromLibrary(int error) {
  Output("libevent fatal error %d\n", error);
}

// Library-wide settings, made once: they must precede the first event base.
bool PrepareLibrary() {
  static const bool prepared = [] {
    event_set_log_callback(LogFromLibrary);
    event_set_fatal_callback(FatalFromLibrary);
    // A peer that vanished must not end the game when a reply is written to it.
    std::signal(SIGPIPE, SIG_IGN);
    return evthread_use_pthreads() == 0;
  }();
  return prepared;
}

bool ParseAddress(const std::string& text, uint16_t port, sockaddr_in& address) {
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  return inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

bool IsLoopback(const sockaddr_in& address) {
  return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t ReadBigEndian(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

}  // namespace

std::unique_ptr<DebuggerNetwork> DebuggerNetwork::Create(const DebuggerNetworkSettings& settings,
                                                         const char* targetName, RequestSink sink, GoneSink gone) {
  if (!PrepareLibrary()) return nullptr;
  std::unique_ptr<DebuggerNetwork> network(
    new DebuggerNetwork(settings, targetName, std::move(sink), std::move(gone)));
  if (!network->Open()) return nullptr;
  network->mThread = std::thread(&DebuggerNetwork::ThreadMain, network.get());
  return network;
}

DebuggerNetwork::DebuggerNetwork(const DebuggerNetworkSettings& settings, const char* targetName, RequestSink sink,
                                 GoneSink gone)
    : mSettings(settings),
      mTargetName(targetName ? targetName : ""),
      mSink(std::move(sink)),
      mGone(std::move(gone)),
      mProcessId(ZLProcess::GetId()),
      mExecutableName(BaseName(ZLProcess::GetExecutablePath())) {}

// The listener has no accept handler yet: nothing is accepted before the thread runs.
bool DebuggerNetwork::Open() {
  sockaddr_in address;
  if (!ParseAddress(mSettings.mAddress, mSettings.mPort, address)) {
    Output("kx2hb: Bad listen address %s\n", mSettings.mAddress.c_str());
    return false;
  }
  // Anyone who can connect runs code in the game: off loopback, a token is a must.
  if (!IsLoopback(address) && mSettings.mToken.empty()) {
    Output("kx2hb: Refusing to listen on %s without a token\n", mSettings.mAddress.c_str());
    return false;
  }
  event_config* config = event_config_new();
  mBase = config ? event_base_new_with_config(config) : nullptr;
  if (config) event_config_free(config);
  if (!mBase || evthread_make_base_notifiable(mBase) != 0) return false;
  const unsigned flags = LEV_OPT_CLOSE_ON_FREE | LEV_OPT_THREADSAFE | LEV_OPT_CLOSE_ON_EXEC;
  mListener = evconnlistener_new_bind(mBase, nullptr, nullptr, flags, 128, reinterpret_cast<sockaddr*>(&address),
                                      sizeof(address));
  if (!mListener) {
    Output("kx2hb: Cannot listen on %s:%u\n", mSettings.mAddress.c_str(), unsigned(mSettings.mPort));
    return false;
  }
  sockaddr_in bound;
  socklen_t length = sizeof(bound);
  if (getsockname(evconnlistener_get_fd(mListener), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
  mPort = ntohs(bound.sin_port);
  return mSettings.mAnnounceInterface.empty() || OpenAnnounceSocket();
}

// One hop, out of the named interface only, so the datagram stays on its link.
bool DebuggerNetwork::OpenAnnounceSocket() {
  sockaddr_in interface;
  if (!ParseAddress(mSettings.mAnnounceInterface, 0, interface)) {
    Output("kx2hb: Bad announce interface %s\n", mSettings.mAnnounceInterface.c_str());
    return false;
  }
  mUdpSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (mUdpSocket < 0) return false;
  const unsigned char ttl = 1;
  return setsockopt(mUdpSocket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) == 0 &&
         setsockopt(mUdpSocket, IPPROTO_IP, IP_MULTICAST_IF, &interface.sin_addr, sizeof(interface.sin_addr)) == 0;
}

DebuggerNetwork::~DebuggerNetwork() {
  if (mThread.joinable()) Shutdown();
  if (mUdpSocket >= 0) close(mUdpSocket);
  if (mListener) evconnlistener_free(mListener);
  if (mBase) event_base_free(mBase);
}

void DebuggerNetwork::ThreadMain() {
  evconnlistener_set_cb(mListener, OnAccept, this);
  if (mUdpSocket >= 0) {
    Announce();
    mAnnounceTimer = event_new(mBase, -1, EV_PERSIST, OnAnnounceTimer, this);
    timeval period = {0, kAnnounceMilliseconds * 1000};
    event_add(mAnnounceTimer, &period);
  }
  event_base_dispatch(mBase);
  std::lock_guard<std::mutex> guard(mThreadLock);
  mThreadDone = true;
  mThreadEnded.notify_all();
}

void DebuggerNetwork::OnAnnounceTimer(int, short, void* network) {
  static_cast<DebuggerNetwork*>(network)->Announce();
}

void DebuggerNetwork::Announce() {
  broadcast::status_update update;
  update.set_port(mPort.load());
  update.set_pid(static_cast<int32_t>(mProcessId));
  update.set_executable(mExecutableName);
  if (!mTargetName.empty()) update.set_target_name(mTargetName);
  std::string bytes = update.SerializeAsString();
  sockaddr_in group;
  ParseAddress(kAnnounceGroup, kAnnouncePort, group);
  // A lost datagram is replaced by the next one.
  sendto(mUdpSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof(group));
}

void DebuggerNetwork::OnAccept(evconnlistener*, int socket, sockaddr*, int, void* network) {
  static_cast<DebuggerNetwork*>(network)->Accept(socket);
}

void DebuggerNetwork::Accept(int socket) {
  const bool authorized = mSettings.mToken.empty();
  MakeRoom(nullptr, authorized);
  // Callbacks run without the buffered connection's lock, so they may take the
  // connection lock in the same order as the main thread does.
  const int options = BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE | BEV_OPT_DEFER_CALLBACKS | BEV_OPT_UNLOCK_CALLBACKS;
  bufferevent* buffered = bufferevent_socket_new(mBase, socket, options);
  if (!buffered) {
    evutil_closesocket(socket);
    return;
  }
  linger lingering = {1, 1};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingering, sizeof(lingering));
  auto connection = std::make_shared<DebuggerConnection>(*this, buffered, authorized);
  connection->mLastAsked = ++mArrivals;
  {
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    mConnections.push_back(connection);
    mLive.push_back(connection);
  }
  bufferevent_setcb(buffered, OnReadable, nullptr, OnConnectionEvent, connection.get());
  bufferevent_enable(buffered, EV_READ | EV_WRITE);
}

// Silence closes nothing, and every newcomer gets in: when all places are
// taken, one that has not shown the token makes way before any that has, then
// one that never asked for anything (the earliest to come first), then the
// one that asked longest ago. Peers that showed the token make way only for
// one that shows it too; until then the newcomer waits beside them, and the
// next newcomer takes its place.
void DebuggerNetwork::MakeRoom(const DebuggerConnection* entering, bool showedToken) {
  auto leavesFirst = [](const DebuggerConnection& a, const DebuggerConnection& b) {
    return std::tie(a.mAuthorized, a.mHasAsked, a.mLastAsked) < std::tie(b.mAuthorized, b.mHasAsked, b.mLastAsked);
  };
  DebuggerConnection* leaving = nullptr;
  size_t open = 0;
  {
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    for (const auto& connection : mConnections) {
      if (connection->IsClosed() || connection.get() == entering) continue;
      ++open;
      if (!leaving || leavesFirst(*connection, *leaving)) leaving = connection.get();
    }
  }
  if (!leaving || open < mSettings.mMaxClients || (leaving->mAuthorized && !showedToken)) return;
  Output("kx2hb: Every place is taken; closing the connection that makes way for a newcomer\n");
  FreeConnection(*leaving);
}

void DebuggerNetwork::OnReadable(bufferevent*, void* connection) {
  DebuggerConnection* client = static_cast<DebuggerConnection*>(connection);
  client->mNetwork.ReadFrames(*client);
}

// Frames are taken while complete ones are buffered; a frame that does not parse
// is dropped and those behind it are still read.
void DebuggerNetwork::ReadFrames(DebuggerConnection& connection) {
  evbuffer* input = bufferevent_get_input(connection.mBuffered);
  while (!connection.IsClosed() && !HoldReading(connection)) {
    const size_t buffered = evbuffer_get_length(input);
    uint8_t prefix[4];
    if (buffered < sizeof(prefix)) return;
    evbuffer_copyout(input, prefix, sizeof(prefix));
    const uint32_t length = ReadBigEndian(prefix);
    if (length > kMaxFrameLength) {
      Output("kx2hb: Frame too long (0x%x), closing the connection\n", length);
      FreeConnection(connection);
      return;
    }
    if (!connection.mAuthorized && length > kMaxFirstFrameLength) {
      Output("kx2hb: First frame too long for a token (0x%x), closing the connection\n", length);
      FreeConnection(connection);
      return;
    }
    if (buffered < sizeof(prefix) + length) return;
    const uint8_t* frame = evbuffer_pullup(input, static_cast<ev_ssize_t>(sizeof(prefix) + length));
    const bool keep = TakeFrame(connection, frame + sizeof(prefix), length);
    evbuffer_drain(input, sizeof(prefix) + length);
    if (!keep) {
      FreeConnection(connection);
      return;
    }
  }
}

// False when the connection must close.
bool DebuggerNetwork::TakeFrame(DebuggerConnection& connection, const uint8_t* payload, uint32_t length) {
  if (!connection.mAuthorized) {
    const std::string& token = mSettings.mToken;
    if (!TokenMatches(token, payload, length)) {
      Output("kx2hb: Wrong token, closing the connection\n");
      return false;
    }
    {
      std::lock_guard<std::mutex> guard(mConnectionsLock);
      connection.mAuthorized = true;
    }
    MakeRoom(&connection, true);
    return true;
  }
  auto request = std::make_unique<debug::DebugRequestMessage>();
  if (!request->ParseFromArray(payload, static_cast<int>(length))) {
    Output("KX2hb: Bad message len 0x%x\n", length);
    return true;
  }
  // An empty frame asks for nothing and keeps no place.
  if (length > 0) {
    connection.mLastAsked = ++mArrivals;
    connection.mHasAsked = true;
  }
  std::shared_ptr<DebuggerConnection> shared;
  {
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    for (const auto& live : mLive) {
      if (live.get() == &connection) shared = live;
    }
    // Counted before the game can see it, so serving never runs ahead.
    ++connection.mUnserved;
    connection.mUnservedBytes += request->ByteSizeLong();
  }
  mSink(std::move(shared), std::move(request));
  return true;
}

// A connection whose requests pile up faster than the game serves them is not
// read: TCP makes the peer wait, and the game's memory stays bounded. A peer
// that leaves meanwhile is noticed once reading goes on.
bool DebuggerNetwork::HoldReading(DebuggerConnection& connection) {
  std::lock_guard<std::mutex> guard(mConnectionsLock);
  if (connection.mUnserved < mSettings.mMaxUnserved && connection.mUnservedBytes < mSettings.mMaxUnservedBytes) {
    return false;
  }
  connection.mReadingHeld = true;
  bufferevent_disable(connection.mBuffered, EV_READ);
  return true;
}

void DebuggerNetwork::RequestServed(DebuggerConnection* connection, const debug::DebugRequestMessage& request) {
  if (!connection) return;
  std::lock_guard<std::mutex> guard(mConnectionsLock);
  --connection->mUnserved;
  connection->mUnservedBytes -= request.ByteSizeLong();
  if (!connection->mReadingHeld || !connection->mBuffered) return;
  if (connection->mUnserved > mSettings.mMaxUnserved / 2 ||
      connection->mUnservedBytes > mSettings.mMaxUnservedBytes / 2) {
    return;
  }
  connection->mReadingHeld = false;
  bufferevent_enable(connection->mBuffered, EV_READ);
  // Whole frames may wait in the input buffer while the socket stays quiet.
  bufferevent_trigger(connection->mBuffered, EV_READ, BEV_TRIG_DEFER_CALLBACKS);
}

bool DebuggerNetwork::TokenMatches(const std::string& token, const uint8_t* bytes, size_t length) {
  if (token.empty()) return length == 0;
  unsigned difference = length != token.size();
  for (size_t i = 0; i < length; ++i) difference |= bytes[i] ^ static_cast<uint8_t>(token[i % token.size()]);
  return difference == 0;
}

void DebuggerNetwork::OnConnectionEvent(bufferevent*, short what, void* connection) {
  if (!(what & (BEV_EVENT_EOF | BEV_EVENT_ERROR))) return;
  DebuggerConnection* client = static_cast<DebuggerConnection*>(connection);
  client->mNetwork.FreeConnection(*client);
}

// Network thread only. The record stays listed, flagged closed, until the main
// thread prunes it; the last reference may go with this call.
void DebuggerNetwork::FreeConnection(DebuggerConnection& connection) {
  bufferevent* buffered = nullptr;
  std::shared_ptr<DebuggerConnection> keep;
  {
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    std::swap(buffered, connection.mBuffered);
    connection.mClosed = true;
    auto found = std::find_if(mLive.begin(), mLive.end(), [&](const auto& live) { return live.get() == &connection; });
    if (found != mLive.end()) {
      keep = std::move(*found);
      mLive.erase(found);
    }
  }
  if (buffered) bufferevent_free(buffered);
  // What it asked for and the game has not done yet is not done at all.
  const size_t dropped = keep && mGone ? mGone(&connection) : 0;
  if (dropped) Output("kx2hb: A client left; %zu of its requests were dropped\n", dropped);
}

void DebuggerNetwork::OnClosingFlushed(bufferevent*, void* connection) {
  DebuggerConnection* client = static_cast<DebuggerConnection*>(connection);
  client->mNetwork.FreeConnection(*client);
}

void DebuggerNetwork::OnClosingEvent(bufferevent*, short what, void* connection) {
  if (what & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) OnClosingFlushed(nullptr, connection);
}

void DebuggerNetwork::PostFrame(DebuggerConnection* connection, const void* bytes, size_t length) {
  std::lock_guard<std::mutex> guard(mConnectionsLock);
  if (connection) {
    AppendOutput(*connection, bytes, length);
    return;
  }
  auto closed = std::remove_if(mConnections.begin(), mConnections.end(),
                               [](const auto& client) { return client->IsClosed(); });
  mConnections.erase(closed, mConnections.end());
  for (const auto& client : mConnections) AppendOutput(*client, bytes, length);
}

// Under the connection lock. A peer that lets its replies pile up is dropped
// rather than let them grow the game's memory.
void DebuggerNetwork::AppendOutput(DebuggerConnection& connection, const void* bytes, size_t length) {
  if (!connection.mBuffered || !connection.mAuthorized || connection.IsClosed()) return;
  if (evbuffer_get_length(bufferevent_get_output(connection.mBuffered)) > mSettings.mMaxPendingOutput) {
    Output("kx2hb: A client does not read its replies, closing the connection\n");
    Abort(connection);
    return;
  }
  bufferevent_write(connection.mBuffered, bytes, length);
}

// Main thread, under the connection lock: the socket is reset at once and the
// network thread, seeing it end, frees the connection and its buffers.
void DebuggerNetwork::Abort(DebuggerConnection& connection) {
  connection.mClosed = true;
  const int socket = bufferevent_getfd(connection.mBuffered);
  linger reset = {1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  shutdown(socket, SHUT_RDWR);
}

// Connections that have not shown the token yet are no clients.
bool DebuggerNetwork::HasClients() {
  std::lock_guard<std::mutex> guard(mConnectionsLock);
  return std::any_of(mConnections.begin(), mConnections.end(), [](const auto& client) { return client->mAuthorized; });
}

bool DebuggerNetwork::HasOpenClients() {
  std::lock_guard<std::mutex> guard(mConnectionsLock);
  return std::any_of(mConnections.begin(), mConnections.end(),
                     [](const auto& client) { return client->mAuthorized && !client->IsClosed(); });
}

// The closing runs on the network thread: the listener cannot be disabled from
// another thread while it may be accepting.
void DebuggerNetwork::Shutdown() {
  timeval now = {0, 0};
  if (event_base_once(mBase, -1, EV_TIMEOUT, OnShutdown, this, &now) != 0) event_base_loopbreak(mBase);
  WaitForThread();
  if (mAnnounceTimer) event_free(mAnnounceTimer);
  // Clients that never took their closing frame lose it with the loop gone.
  std::lock_guard<std::mutex> guard(mConnectionsLock);
  for (const auto& live : mLive) {
    if (live->mBuffered) bufferevent_free(live->mBuffered);
    live->mBuffered = nullptr;
  }
  mLive.clear();
}

void DebuggerNetwork::OnShutdown(int, short, void* network) {
  static_cast<DebuggerNetwork*>(network)->CloseAll();
}

// Every open client gets an empty frame; each connection is freed once that is
// written, and the loop then runs out of events.
void DebuggerNetwork::CloseAll() {
  if (mAnnounceTimer) event_del(mAnnounceTimer);
  evconnlistener_disable(mListener);
  std::lock_guard<std::mutex> guard(mConnectionsLock);
  static const uint8_t kClosingFrame[4] = {0, 0, 0, 0};
  for (const auto& client : mConnections) {
    if (!client->mBuffered) continue;
    bufferevent_setcb(client->mBuffered, nullptr, OnClosingFlushed, OnClosingEvent, client.get());
    bufferevent_disable(client->mBuffered, EV_READ);
    bufferevent_write(client->mBuffered, kClosingFrame, sizeof(kClosingFrame));
  }
  mConnections.clear();
}

// A client that does not read cannot hold the game: after the wait the loop is
// broken, and the thread is always joined before what it uses is freed.
void DebuggerNetwork::WaitForThread() {
  {
    std::unique_lock<std::mutex> lock(mThreadLock);
    if (!mThreadEnded.wait_for(lock, std::chrono::milliseconds(kShutdownWaitMilliseconds),
                               [this] { return mThreadDone; })) {
      Output("Timed out shutting down network thread (1)\n");
      event_base_loopbreak(mBase);
    }
  }
  mThread.join();
}
