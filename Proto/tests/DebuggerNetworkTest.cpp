#include "DebuggerNetwork.h"
#include "debug.pb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Frame(const std::string& payload) {
  const uint32_t length = htonl(static_cast<uint32_t>(payload.size()));
  return std::string(reinterpret_cast<const char*>(&length), 4) + payload;
}

std::string StatusRequest() {
  debug::DebugRequestMessage request;
  request.MutableExtension(debug::request_status);
  return request.SerializeAsString();
}

int Connect(uint16_t port) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout = {5, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

// Reads until the peer ends the stream; what it sent.
std::string ReadAll(int socket) {
  std::string data;
  char buffer[4096];
  for (ssize_t got; (got = recv(socket, buffer, sizeof(buffer), 0)) > 0;) data.append(buffer, static_cast<size_t>(got));
  return data;
}

// Whether the peer ended the stream within the socket's receive time-out.
bool ClosedByPeer(int socket) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    if (got < 0) return false;
  }
}

class DebuggerNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(DebuggerNetworkSettings()); }

  void Open(const DebuggerNetworkSettings& settings) {
    mNetwork.reset();
    mNetwork = DebuggerNetwork::Create(settings, nullptr, [this](auto, auto request) {
      std::lock_guard<std::mutex> guard(mLock);
      mRequests.push_back(std::move(request));
    });
    ASSERT_TRUE(mNetwork);
    ASSERT_NE(mNetwork->GetPort(), 0);
  }

  size_t RequestCount() {
    std::lock_guard<std::mutex> guard(mLock);
    return mRequests.size();
  }

  bool WaitForRequests(size_t count) {
    for (int i = 0; i < 500 && RequestCount() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return RequestCount() >= count;
  }

  std::mutex mLock;
  std::vector<std::unique_ptr<debug::DebugRequestMessage>> mRequests;
  std::unique_ptr<DebuggerNetwork> mNetwork;
};

TEST_F(DebuggerNetworkTest, FramesBehindOneThatDoesNotParseAreTakenAtOnce) {
  int client = Connect(mNetwork->GetPort());
  ASSERT_GE(client, 0);
  const std::string data = Frame("\xff\xff") + Frame("") + Frame(StatusRequest());
  ASSERT_EQ(send(client, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  ASSERT_TRUE(WaitForRequests(2));
  std::lock_guard<std::mutex> guard(mLock);
  EXPECT_FALSE(mRequests[0]->HasExtension(debug::request_status));
  EXPECT_TRUE(mRequests[1]->HasExtension(debug::request_status));
  close(client);
}

TEST_F(DebuggerNetworkTest, ShutdownSendsEveryClientTheClosingFrame) {
  int client = Connect(mNetwork->GetPort());
  ASSERT_GE(client, 0);
  const std::string request = Frame(StatusRequest());
  send(client, request.data(), request.size(), 0);
  ASSERT_TRUE(WaitForRequests(1));
  const std::string reply = Frame("hello");
  mNetwork->PostFrame(nullptr, reply.data(), reply.size());
  mNetwork.reset();
  EXPECT_EQ(ReadAll(client), reply + std::string(4, '\0'));
  close(client);
}

// Clients come and go on their own thread while the main thread writes to all
// of them and asks whether any exist: the connection list is shared.
TEST_F(DebuggerNetworkTest, ConnectAndDisconnectDuringBroadcasts) {
  std::atomic<bool> done{false};
  const uint16_t port = mNetwork->GetPort();
  std::thread visitors([&] {
    const std::string request = Frame(StatusRequest());
    for (int i = 0; i < 200; ++i) {
      int client = Connect(port);
      if (client < 0) continue;
      if (i % 2) send(client, request.data(), request.size(), 0);
      close(client);
    }
    done = true;
  });
  const std::string frame = Frame(std::string(600, 'x'));
  while (!done) {
    mNetwork->HasClients();
    mNetwork->PostFrame(nullptr, frame.data(), frame.size());
  }
  visitors.join();
  // Every visitor left: the network thread flags them, the next broadcast prunes them.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    mNetwork->PostFrame(nullptr, frame.data(), frame.size());
    gone = !mNetwork->HasClients();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(DebuggerTokenTest, OnlyTheWholeTokenMatches) {
  const std::string token = "s3cret";
  struct Case {
    std::string bytes;
    bool matches;
  } cases[] = {{"s3cret", true},  {"s3cre", false},        {"s3cret!", false}, {"s3cres", false},
               {"S3cret", false}, {"s3crets3cret", false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(DebuggerNetwork::TokenMatches(token, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.matches)
      << c.bytes;
  }
}

TEST_F(DebuggerNetworkTest, AConnectionWithoutAFirstFrameInTimeIsDropped) {
  DebuggerNetworkSettings settings;
  settings.mFirstFrameMilliseconds = 150;
  Open(settings);
  int silent = Connect(mNetwork->GetPort());
  int talking = Connect(mNetwork->GetPort());
  ASSERT_GE(silent, 0);
  ASSERT_GE(talking, 0);
  const std::string request = Frame(StatusRequest());
  send(talking, request.data(), request.size(), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(ClosedByPeer(silent));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  // The one that spoke in time stays.
  ASSERT_TRUE(WaitForRequests(1));
  const std::string reply = Frame("still here");
  mNetwork->PostFrame(nullptr, reply.data(), reply.size());
  std::string got(reply.size(), '\0');
  EXPECT_EQ(recv(talking, &got[0], got.size(), MSG_WAITALL), static_cast<ssize_t>(reply.size()));
  EXPECT_EQ(got, reply);
  close(silent);
  close(talking);
}

TEST_F(DebuggerNetworkTest, BeforeTheTokenOnlyASmallFrameIsHeld) {
  DebuggerNetworkSettings settings;
  settings.mToken = "s3cret";
  settings.mFirstFrameMilliseconds = 60000;
  Open(settings);
  int client = Connect(mNetwork->GetPort());
  ASSERT_GE(client, 0);
  const std::string start = Frame(std::string(DebuggerNetwork::kMaxFirstFrameLength + 1, 'x')).substr(0, 1000);
  send(client, start.data(), start.size(), 0);
  EXPECT_TRUE(ClosedByPeer(client));
  close(client);
}

// Replies pile up for a peer that never reads; past the cap it is dropped.
TEST_F(DebuggerNetworkTest, APeerThatDoesNotReadIsDroppedPastTheCap) {
  DebuggerNetworkSettings settings;
  settings.mMaxPendingOutput = 256 << 10;
  Open(settings);
  int client = Connect(mNetwork->GetPort());
  ASSERT_GE(client, 0);
  int receive = 4096;
  setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receive, sizeof(receive));
  const std::string request = Frame(StatusRequest());
  send(client, request.data(), request.size(), 0);
  ASSERT_TRUE(WaitForRequests(1));
  const std::string reply = Frame(std::string(64 << 10, 'x'));
  // Far more than the socket buffers and the cap together.
  for (int i = 0; i < 4000 && mNetwork->HasOpenClients(); ++i) {
    mNetwork->PostFrame(nullptr, reply.data(), reply.size());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_FALSE(mNetwork->HasOpenClients());
  EXPECT_TRUE(ClosedByPeer(client));
  close(client);
}

// A peer that spoke once and then fell silent does not hold its place for good.
TEST_F(DebuggerNetworkTest, APeerThatFallsSilentIsDropped) {
  DebuggerNetworkSettings settings;
  settings.mIdleMilliseconds = 150;
  Open(settings);
  int client = Connect(mNetwork->GetPort());
  ASSERT_GE(client, 0);
  const std::string request = Frame(StatusRequest());
  send(client, request.data(), request.size(), 0);
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_TRUE(ClosedByPeer(client));
  close(client);
}

// Peers without the token cannot take every place: the one that has waited
// longest makes way, and a peer that showed the token keeps its place.
TEST_F(DebuggerNetworkTest, WithATokenAPlaceStaysForAPeerThatShowsIt) {
  DebuggerNetworkSettings settings;
  settings.mToken = "s3cret";
  settings.mFirstFrameMilliseconds = 60000;
  Open(settings);
  std::vector<int> silent;
  for (size_t i = 0; i < settings.mMaxClients; ++i) silent.push_back(Connect(mNetwork->GetPort()));
  int friendly = Connect(mNetwork->GetPort());
  ASSERT_GE(friendly, 0);
  const std::string hello = Frame("s3cret") + Frame(StatusRequest());
  send(friendly, hello.data(), hello.size(), 0);
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_TRUE(ClosedByPeer(silent[0]));
  // Silent peers that come again push out only their own kind.
  for (size_t i = 0; i < settings.mMaxClients; ++i) silent.push_back(Connect(mNetwork->GetPort()));
  send(friendly, hello.data() + 10, hello.size() - 10, 0);
  ASSERT_TRUE(WaitForRequests(2));
  const std::string reply = Frame("still here");
  mNetwork->PostFrame(nullptr, reply.data(), reply.size());
  std::string got(reply.size(), '\0');
  EXPECT_EQ(recv(friendly, &got[0], got.size(), MSG_WAITALL), static_cast<ssize_t>(reply.size()));
  EXPECT_EQ(got, reply);
  for (int socket : silent) close(socket);
  close(friendly);
}

}  // namespace
