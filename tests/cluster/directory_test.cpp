// The room directory between nodes on a private Redis server: a dead node's rooms drop out
// with their time to live, a private room is found by its code on any node, a seat is held
// once however many nodes race for it, and Redis going away is an answer, not a crash.
// Skipped, saying why, where Redis is not installed.
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

#include "server/cluster/redis_link.h"
#include "server/cluster/room_directory.h"
#include "tests/support/redis_instance.h"

namespace clustertest {
namespace {

using Clock = std::chrono::steady_clock;
using srv::json;

class Directory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testsupport::RedisMissing(); !why.empty()) GTEST_SKIP() << why;
    redis = std::make_unique<testsupport::RedisInstance>();
  }
  // A node: its own connection and directory.
  struct Node {
    srv::RedisLink link;
    srv::RoomDirectory directory;
    Node(const std::string& url, const std::string& name, int64_t ttlMs)
        : link(*srv::ParseRedisAddress(url)), directory(link, name, name + ":5055", name + ":8080", ttlMs) {}
  };
  std::unique_ptr<Node> node(const std::string& name, int64_t ttlMs = 10000) {
    return std::make_unique<Node>(redis->url(), name, ttlMs);
  }
  static std::set<std::string> where(const std::vector<srv::DirectoryRoom>& rooms) {
    std::set<std::string> out;
    for (auto& r : rooms) out.insert(r.node + "/" + (r.name.empty() ? "hidden" : r.name));
    return out;
  }
  std::unique_ptr<testsupport::RedisInstance> redis;
};

srv::PublishedRoom room(const std::string& name, int players, int maxPlayers, bool visible = true) {
  return srv::PublishedRoom{name, "1.0", players, maxPlayers, true, visible, json{{"mode", "Quick"}, {"bid", "500"}}};
}

TEST_F(Directory, ADeadNodesRoomsDropOutWithTheirTimeToLive) {
  auto a = node("node-a", 300), b = node("node-b", 300);
  ASSERT_TRUE(a->directory.publish({room("r1", 1, 4)}));
  ASSERT_TRUE(b->directory.publish({room("r2", 2, 4), room("r3", 1, 2)}));
  auto seen = a->directory.rooms();
  EXPECT_EQ(where(seen), (std::set<std::string>{"node-a/r1", "node-b/r2", "node-b/r3"}));
  for (auto& r : seen)
    if (r.name == "r2") {
      EXPECT_EQ(r.realtime, "node-b:5055");
      EXPECT_EQ(r.freeSeats(), 2);
      EXPECT_EQ(r.props, (json{{"mode", "Quick"}, {"bid", "500"}}));
    }

  // b dies (publishes no more); a keeps publishing, its room now full and a new one open.
  bool gone = false;
  for (auto end = Clock::now() + std::chrono::seconds(10); !gone && Clock::now() < end;) {
    ASSERT_TRUE(a->directory.publish({room("r1", 4, 4), room("r4", 1, 4)}));
    gone = where(a->directory.rooms()) == std::set<std::string>{"node-a/r1", "node-a/r4"};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "node-b's rooms are still listed";
  // A node that stops cleanly takes its rooms out at once.
  a->directory.withdraw();
  EXPECT_TRUE(b->directory.rooms().empty());
}

TEST_F(Directory, APrivateRoomIsFoundByItsCodeOnAnyNodeAndItsCodeIsNotStored) {
  auto a = node("node-a"), b = node("node-b");
  ASSERT_TRUE(b->directory.publish({room("48213377", 1, 2, /*visible=*/false), room("open", 1, 4)}));
  auto found = a->directory.findByCode("48213377");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->node, "node-b");
  EXPECT_EQ(found->freeSeats(), 1);
  EXPECT_TRUE(found->name.empty());
  EXPECT_FALSE(a->directory.findByCode("48213378"));

  srv::RedisLink raw(*srv::ParseRedisAddress(redis->url()));
  auto all = raw.command({"HGETALL", "parvani:rooms:node-b"});
  ASSERT_TRUE(all);
  for (size_t i = 0; i < all->elements; ++i)
    EXPECT_EQ(std::string(all->element[i]->str, all->element[i]->len).find("48213377"), std::string::npos);
}

TEST_F(Directory, ASeatIsHeldOnceWhenNodesRace) {
  auto owner = node("node-b");
  constexpr int kRacers = 6;
  std::vector<std::unique_ptr<Node>> racers;
  for (int i = 0; i < kRacers; ++i) racers.push_back(node("node-" + std::to_string(i)));

  for (int free : {1, 3}) {
    for (int round = 0; round < 10; ++round) {
      std::string name = "room-" + std::to_string(free) + "-" + std::to_string(round);
      ASSERT_TRUE(owner->directory.publish({room(name, 4 - free, 4)}));
      srv::DirectoryRoom target;
      for (auto& r : owner->directory.rooms())
        if (r.name == name) target = r;
      ASSERT_EQ(target.name, name);

      std::latch go(kRacers);
      std::vector<std::optional<std::string>> tokens(kRacers);
      std::vector<std::thread> threads;
      for (int i = 0; i < kRacers; ++i)
        threads.emplace_back([&, i] {
          go.arrive_and_wait();
          tokens[size_t(i)] = racers[size_t(i)]->directory.reserveSeat(target, "player-" + std::to_string(i), 10000);
        });
      for (auto& t : threads) t.join();
      int held = 0;
      for (auto& t : tokens) held += t.has_value();
      EXPECT_EQ(held, free) << name;
      EXPECT_EQ(owner->directory.heldSeats(name), free);

      // The owner claims each reservation once; the seat it held then counts as taken by
      // the member who came, as the owner's next publication says.
      for (int i = 0; i < kRacers; ++i) {
        if (!tokens[size_t(i)]) continue;
        std::string user = "player-" + std::to_string(i);
        // Not for another player, another room, or on another node.
        EXPECT_FALSE(owner->directory.claim(*tokens[size_t(i)], name, "someone-else"));
        EXPECT_FALSE(owner->directory.claim(*tokens[size_t(i)], "another-room", user));
        EXPECT_FALSE(racers[0]->directory.claim(*tokens[size_t(i)], name, user));
        EXPECT_TRUE(owner->directory.claim(*tokens[size_t(i)], name, user));
        EXPECT_FALSE(owner->directory.claim(*tokens[size_t(i)], name, user));
      }
      EXPECT_EQ(owner->directory.heldSeats(name), 0);
    }
  }
  // A full room and a room that is gone hold nothing.
  ASSERT_TRUE(owner->directory.publish({room("full", 4, 4)}));
  auto rooms = owner->directory.rooms();
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_FALSE(racers[0]->directory.reserveSeat(rooms[0], "p", 10000));
  rooms[0].field = rooms[0].name = "gone";
  EXPECT_FALSE(racers[0]->directory.reserveSeat(rooms[0], "p", 10000));
}

TEST_F(Directory, RedisAwayIsAnAnswerAndTheLinkComesBack) {
  auto a = node("node-a");
  ASSERT_TRUE(a->directory.publish({room("r1", 1, 4)}));
  redis->stop();
  EXPECT_FALSE(a->link.ping());
  EXPECT_FALSE(a->directory.publish({room("r1", 2, 4)}));
  EXPECT_TRUE(a->directory.rooms().empty());
  EXPECT_FALSE(a->link.lastError().empty());
  redis->start();
  // The link tries again once its wait after the failures is over (at most 2 s).
  bool back = false;
  for (auto end = Clock::now() + std::chrono::seconds(5); !back && Clock::now() < end;) {
    back = a->link.ping();
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(back);
  EXPECT_TRUE(a->directory.publish({room("r1", 2, 4)}));
  EXPECT_EQ(where(a->directory.rooms()), (std::set<std::string>{"node-a/r1"}));
}

TEST(RedisAddress, ReadsTheFormsItTakes) {
  auto a = srv::ParseRedisAddress("redis://10.0.0.5:6380/2");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "10.0.0.5");
  EXPECT_EQ(a->port, 6380);
  EXPECT_EQ(a->db, 2);
  auto b = srv::ParseRedisAddress("redis://:pa:ss@cache");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->host, "cache");
  EXPECT_EQ(b->port, 6379);
  EXPECT_EQ(b->password, "pa:ss");
  for (const char* bad : {"http://cache", "redis://cache:0", "redis://cache:99999", "redis://cache:63x", "redis://cache/x", ""})
    EXPECT_FALSE(srv::ParseRedisAddress(bad)) << bad;
}

}  // namespace
}  // namespace clustertest
