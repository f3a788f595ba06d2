// Publishes a node's rooms to the directory on a thread of its own, every `period` (a third of
// the directory's time to live, so that two publications may fail before the rooms drop out)
// and soon after `poke` (at most every 20 ms), and takes them out when stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/cluster/room_directory.h"

namespace srv {

class DirectoryPublisher {
 public:
  using Source = std::function<std::vector<PublishedRoom>()>;
  DirectoryPublisher(RoomDirectory& directory, Source rooms, std::chrono::milliseconds period);
  ~DirectoryPublisher();
  DirectoryPublisher(const DirectoryPublisher&) = delete;
  DirectoryPublisher& operator=(const DirectoryPublisher&) = delete;

  // Ends the thread and withdraws the node's rooms; idempotent.
  void stop();
  // The rooms changed: publish soon. From any thread; cheap.
  void poke();
  // Whether the last publication reached Redis.
  bool published() const { return published_.load(); }

 private:
  void run();

  RoomDirectory& directory_;
  Source rooms_;
  std::chrono::milliseconds period_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;  // under mu_
  bool poked_ = false;     // under mu_
  std::atomic<bool> published_{false};
  std::thread thread_;
};

}  // namespace srv
