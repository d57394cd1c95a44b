#include "core-lib/runtime/broadcast.h"

#include <gtest/gtest.h>

#include <optional>

namespace qm::runtime {
namespace {

TEST(Broadcast, EachReceiverGetsWhatWasSentAfterItSubscribedInOrder) {
  Sender<int> tx(8);
  EXPECT_EQ(tx.send(0), 0u);  // nobody listens: dropped
  auto a = tx.subscribe();
  EXPECT_EQ(tx.send(1), 1u);
  auto b = tx.subscribe();
  EXPECT_EQ(tx.send(2), 2u);

  EXPECT_EQ(*a.try_recv().value, 1);
  EXPECT_EQ(*a.try_recv().value, 2);
  EXPECT_EQ(a.try_recv().kind, Received<int>::empty);
  EXPECT_EQ(*b.try_recv().value, 2);
  EXPECT_EQ(b.try_recv().kind, Received<int>::empty);
}

TEST(Broadcast, ASlowReceiverIsToldHowManyItMissedAndGoesOn) {
  Sender<int> tx(1024);
  auto slow = tx.subscribe();
  for (int i = 0; i < 1025; ++i) tx.send(i);
  auto r = slow.try_recv();
  EXPECT_EQ(r.kind, Received<int>::lagged);
  EXPECT_EQ(r.missed, 1u);
  EXPECT_EQ(*slow.try_recv().value, 1);  // the oldest still kept

  for (int i = 0; i < 3000; ++i) tx.send(i);
  r = slow.try_recv();
  EXPECT_EQ(r.kind, Received<int>::lagged);
  EXPECT_EQ(r.missed, 1023u + 3000u - 1024u);
  EXPECT_EQ(*slow.try_recv().value, 3000 - 1024);
}

TEST(Broadcast, ReceiverCountFollowsSubscribeMoveAndDrop) {
  Sender<int> tx(4);
  EXPECT_EQ(tx.receiver_count(), 0u);
  std::optional<Receiver<int>> a(tx.subscribe());
  EXPECT_EQ(tx.receiver_count(), 1u);
  {
    auto b = tx.subscribe();
    Receiver<int> moved(std::move(b));
    EXPECT_EQ(tx.receiver_count(), 2u);
  }
  EXPECT_EQ(tx.receiver_count(), 1u);
  a.reset();
  EXPECT_EQ(tx.receiver_count(), 0u);
}

TEST(Broadcast, ClosesWhenTheLastSenderIsGoneAndTheRestIsRead) {
  std::optional<Sender<int>> tx(std::in_place, 4);
  auto rx = tx->subscribe();
  {
    Sender<int> copy = *tx;
    copy.send(5);
  }
  EXPECT_EQ(*rx.try_recv().value, 5);
  EXPECT_EQ(rx.try_recv().kind, Received<int>::empty);  // one sender left
  tx->send(6);
  tx.reset();
  EXPECT_EQ(*rx.try_recv().value, 6);
  EXPECT_EQ(rx.try_recv().kind, Received<int>::closed);
}

}  // namespace
}  // namespace qm::runtime
