#include "DebuggerNetwork.h"
#include "debug.pb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

class DebuggerNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mNetwork = DebuggerNetwork::Create(DebuggerNetworkSettings(), nullptr, [this](auto, auto request) {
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

}  // namespace
