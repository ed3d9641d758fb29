/*
 * Checks a sender and receiver pair within one thread and across several. The channel closes when
 * its last sender is gone, so a test that waits for the close must first give up its own sender.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pipeline/channel.h"

namespace murmel {
namespace {

TEST(Channel, DeliversInOrderAndClosesWhenEverySenderIsGone) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([tx = tx, p] {
      // The value encodes producer and position: 2005 is item 5 of producer 2.
      for (int i = 0; i < 1000; ++i) tx.send(p * 1000 + i);
    });
  // Each producer holds its own copy; if this one stayed, the receive loop below would never see
  // the channel close.
  tx.reset();
  for (auto& t : producers) t.join();
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    const int p = *v / 1000;
    EXPECT_GT(*v % 1000, last[p]);  // per-producer order is kept
    last[p] = *v % 1000;
    ++count;
  }
  EXPECT_EQ(count, 4000);
}

TEST(Channel, TimedReceiveReportsTimeoutThenClosed) {
  auto [tx, rx] = make_channel<int>();
  std::optional<int> out;
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(20), out), RecvStatus::Timeout);
  tx.send(7);
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(20), out), RecvStatus::Value);
  EXPECT_EQ(*out, 7);
  // Moving leaves the thread with the only sender. Its reset must wake the waiting receiver with
  // Closed, long before the five seconds run out.
  std::thread closer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    tx.reset();
  });
  EXPECT_EQ(rx.recv_for(std::chrono::seconds(5), out), RecvStatus::Closed);
  closer.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(tx.send(1));
  rx.reset();
  EXPECT_FALSE(tx.send(2));
}

}  // namespace
}  // namespace murmel
