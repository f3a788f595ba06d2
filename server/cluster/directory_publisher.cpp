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

void DirectoryPublisher::poke() {
  {
    std::lock_guard lock(mu_);
    if (poked_) return;
    poked_ = true;
  }
  wake_.notify_all();
}

void DirectoryPublisher::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    poked_ = false;
    lock.unlock();
    published_ = directory_.publish(rooms_());
    lock.lock();
    // Changes that come in a burst (a table filling) go out together.
    wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; });
    wake_.wait_for(lock, period_, [this] { return stopping_ || poked_; });
  }
}

}  // namespace srv
