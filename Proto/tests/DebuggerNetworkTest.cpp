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

std::string EvaluateRequest(int id, size_t length) {
  debug::DebugRequestMessage request;
  debug::RequestEvaluate* evaluate = request.MutableExtension(debug::request_evaluate);
  evaluate->set_id(id);
  evaluate->set_expression(std::string(length, '1'));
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

std::string Receive(int socket, size_t length) {
  std::string got(length, '\0');
  const ssize_t received = recv(socket, &got[0], got.size(), MSG_WAITALL);
  got.resize(received > 0 ? static_cast<size_t>(received) : 0);
  return got;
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
    mConnections.clear();
    mRequests.clear();
    mNetwork = DebuggerNetwork::Create(settings, nullptr, [this](auto connection, auto request) {
      std::lock_guard<std::mutex> guard(mLock);
      mConnections.push_back(std::move(connection));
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
  std::vector<std::shared_ptr<DebuggerConnection>> mConnections;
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

TEST_F(DebuggerNetworkTest, BeforeTheTokenOnlyASmallFrameIsHeld) {
  DebuggerNetworkSettings settings;
  settings.mToken = "s3cret";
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

// Every newcomer gets in. Peers that never asked for anything make way first,
// the earliest to come first (empty frames and frames that do not parse ask
// for nothing); only then the peer that asked longest ago.
TEST_F(DebuggerNetworkTest, APeerThatNeverAskedMakesWayBeforeThePeerThatAskedLongestAgo) {
  const std::string ask = Frame(StatusRequest());
  size_t requests = 0;
  auto asks = [&](int socket) {
    send(socket, ask.data(), ask.size(), 0);
    EXPECT_TRUE(WaitForRequests(++requests));
  };
  auto enter = [&] { return Connect(mNetwork->GetPort()); };
  const int first = enter();
  asks(first);
  const int second = enter();
  asks(second);
  const int idle = enter();
  const std::string nothing = Frame("\xff\xff") + Frame("");
  send(idle, nothing.data(), nothing.size(), 0);
  ASSERT_TRUE(WaitForRequests(++requests));
  const int silent = enter();
  // Now the second peer is the one that asked longest ago.
  asks(first);
  std::vector<int> newcomers;
  for (int i = 0; i < 3; ++i) newcomers.push_back(enter());
  asks(newcomers[1]);
  asks(newcomers[2]);
  // Every place is held by a peer that asked: the next newcomer takes the place
  // of the one that asked longest ago, and the one after it that newcomer's.
  for (int i = 0; i < 2; ++i) newcomers.push_back(enter());
  for (int socket : {idle, silent, newcomers[0], second, newcomers[3]}) EXPECT_TRUE(ClosedByPeer(socket));
  const std::string reply = Frame("still here");
  mNetwork->PostFrame(nullptr, reply.data(), reply.size());
  for (int socket : {first, newcomers[1], newcomers[2], newcomers[4]}) EXPECT_EQ(Receive(socket, reply.size()), reply);
  for (int socket : {first, second, idle, silent}) close(socket);
  for (int socket : newcomers) close(socket);
}

// Peers without the token make way first, however recently they came; peers
// that showed it make way only for a newcomer that shows it too.
TEST_F(DebuggerNetworkTest, WithATokenPeersThatShowItMakeWayOnlyForOneThatShowsIt) {
  DebuggerNetworkSettings settings;
  settings.mToken = "s3cret";
  Open(settings);
  const std::string hello = Frame("s3cret") + Frame(StatusRequest());
  auto enter = [&](size_t requests) {
    int socket = Connect(mNetwork->GetPort());
    send(socket, hello.data(), hello.size(), 0);
    EXPECT_TRUE(WaitForRequests(requests));
    return socket;
  };
  std::vector<int> friends;
  for (size_t i = 1; i <= 3; ++i) friends.push_back(enter(i));
  int silent = Connect(mNetwork->GetPort());
  friends.push_back(enter(4));
  EXPECT_TRUE(ClosedByPeer(silent));
  // Every place is held by a peer that showed the token: one without it waits,
  // and the first friend, asking again, is still read.
  int waiting = Connect(mNetwork->GetPort());
  const std::string ask = Frame(StatusRequest());
  send(friends[0], ask.data(), ask.size(), 0);
  ASSERT_TRUE(WaitForRequests(5));
  friends.push_back(enter(6));
  EXPECT_TRUE(ClosedByPeer(waiting));
  EXPECT_TRUE(ClosedByPeer(friends[1]));
  const std::string reply = Frame("still here");
  mNetwork->PostFrame(nullptr, reply.data(), reply.size());
  for (size_t i : {0, 2, 3, 4}) EXPECT_EQ(Receive(friends[i], reply.size()), reply) << "friend " << i;
  close(silent);
  close(waiting);
  for (int socket : friends) close(socket);
}

// Requests the game has not served yet hold the connection's reading; it goes
// on, with the frames already read, once the game has served them.
TEST_F(DebuggerNetworkTest, ReadingStopsPastTheQueueBoundAndGoesOnOnceServed) {
  struct Case {
    size_t maxUnserved;
    size_t maxBytes;
    size_t expressionLength;
    size_t takenBeforeHolding;
  } cases[] = {{4, 1 << 20, 10, 4}, {1000, 1000, 600, 2}};
  for (const Case& c : cases) {
    DebuggerNetworkSettings settings;
    settings.mMaxUnserved = c.maxUnserved;
    settings.mMaxUnservedBytes = c.maxBytes;
    Open(settings);
    int client = Connect(mNetwork->GetPort());
    std::string frames;
    for (int i = 0; i < 10; ++i) frames += Frame(EvaluateRequest(i, c.expressionLength));
    send(client, frames.data(), frames.size(), 0);
    ASSERT_TRUE(WaitForRequests(c.takenBeforeHolding));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(RequestCount(), c.takenBeforeHolding);
    size_t served = 0;
    while (served < 10 && WaitForRequests(served + 1)) {
      for (size_t count = RequestCount(); served < count; ++served) {
        std::lock_guard<std::mutex> guard(mLock);
        mNetwork->RequestServed(mConnections[served].get(), *mRequests[served]);
      }
    }
    EXPECT_EQ(served, 10u);
    std::lock_guard<std::mutex> guard(mLock);
    for (int i = 0; i < 10 && i < static_cast<int>(mRequests.size()); ++i) {
      EXPECT_EQ(mRequests[i]->GetExtension(debug::request_evaluate).id(), i);
    }
    close(client);
  }
}

}  // namespace
