#include "server/cluster/directory_publisher.h"

namespace srv {

DirectoryPublisher::DirectoryPublisher(RoomDirectory& directory, Source rooms, std::chrono::milliseconds period)
    : directory_(directory), rooms_(std::move(rooms)), period_(period) {
  thread_ = std::thread([this] { run(); });
}

DirectoryPublisher::~DirectoryPublisher() { stop(); }

void DirectoryPublisher::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  directory_.withdraw();
}

void DirectoryPublisher::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    lock.unlock();
    published_ = directory_.publish(rooms_());
    lock.lock();
    wake_.wait_for(lock, period_, [this] { return stopping_; });
  }
}

}  // namespace srv
