// The yardstick for the relay figures: a raw ENet relay loop with nothing of ours in it. One
// thread serves one host; every 4 clients (by index) make a room, and each packet a member
// sends is passed as it is (one shared ENet packet) to the room's other members, with one flush
// per pass. Clients, each its own ENet host on client threads, send numbered, time-stamped
// packets at a set rate; the figures are deliveries per second, latency, loss and reordering.
//
//   bench_enet_relay --clients 2000 --rate 50 --seconds 5 --relay-cpus 2
#include <CLI/CLI.hpp>
#include <enet/enet.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never jumps back, and senders and receivers share one process, so two readings
// from different threads can be subtracted directly.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Settings {
  int clients = 2000;
  int roomSize = 4;
  double rate = 50;
  double seconds = 5;
  int clientThreads = 8;
  int payload = 32;
  std::string relayCpus;  // e.g. "2" or "2,3"; empty: anywhere
};

// Copied to and from packets as raw memory, padding included. That works because both ends are the
// same program; the relay passes the bytes on without change.
struct Wire {  // what every packet starts with
  int64_t seq;
  int64_t sentNs;
  int32_t sender;
};

// The affinity is set for the calling thread, so relay calls this itself once it is running. An
// empty list leaves the thread where the system puts it.
void pin(const std::string& cpus) {
  if (cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream in(cpus);
  for (std::string item; std::getline(in, item, ',');) CPU_SET(std::stoi(item), &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Each client's first packet names its index (seq -1); after that the relay reads nothing but
// the sender's room from the peer it came from.
void relay(ENetHost* host, int clients, int roomSize, std::atomic<bool>& stop, const std::string& cpus) {
  pin(cpus);
  // A slot stays null until that client's first packet is read, and the forwarding loop skips null
  // slots.
  std::vector<ENetPeer*> byIndex(size_t(clients), nullptr);
  while (!stop) {
    ENetEvent ev;
    // Waits up to 1 ms for traffic. The inner loop then takes the events already queued through
    // enet_host_check_events, which does no socket work, so the replies to a whole batch leave
    // together in the flush below.
    int r = enet_host_service(host, &ev, 1);
    while (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        Wire w{};
        std::memcpy(&w, ev.packet->data, std::min(sizeof w, ev.packet->dataLength));
        if (w.seq < 0 && w.sender >= 0 && w.sender < clients) {
          byIndex[size_t(w.sender)] = ev.peer;
          // Stored as index + 1 so that client 0 differs from a peer that has not named itself,
          // whose data is null.
          ev.peer->data = reinterpret_cast<void*>(size_t(w.sender) + 1);
        } else if (ev.peer->data) {
          size_t me = reinterpret_cast<size_t>(ev.peer->data) - 1;
          // Rounds down to the first index of the room: with rooms of 4, client 6 gives 4 and the
          // loop visits 4 to 7. It stays within byIndex only because main insists on full rooms.
          size_t first = me / size_t(roomSize) * size_t(roomSize);
          for (size_t k = first; k < first + size_t(roomSize); ++k)
            if (k != me && byIndex[k]) enet_peer_send(byIndex[k], 0, ev.packet);
        }
        // Each successful enet_peer_send adds a reference, and ENet frees the packet when the last
        // one is gone. A packet that was queued for nobody, such as the first one from a client,
        // has to be freed here.
        if (ev.packet->referenceCount == 0) enet_packet_destroy(ev.packet);
      }
      r = enet_host_check_events(host, &ev);
    }
    enet_host_flush(host);
  }
}

// Set up by the main thread, then touched by a single worker until the join, so its fields need no
// lock.
struct Client {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false;
  int index = 0;
  int64_t sent = 0;
  std::vector<int64_t> next;  // per member of the room: next expected sequence number
};

// Each worker fills its own, and main adds them up after the join.
struct Result {
  std::vector<double> latencies;
  int64_t sent = 0, received = 0, reordered = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app{"A raw ENet relay loop with its own clients: the yardstick of the relay figures"};
  app.add_option("--clients", s.clients, "clients (a multiple of the room size)")->check(CLI::Range(2, 4000));
  app.add_option("--room-size", s.roomSize, "members per room")->check(CLI::Range(2, 16));
  app.add_option("--rate", s.rate, "packets per second per client")->check(CLI::Range(0.1, 1000.0));
  app.add_option("--seconds", s.seconds, "sending time")->check(CLI::Range(0.5, 600.0));
  app.add_option("--client-threads", s.clientThreads, "client threads")->check(CLI::Range(1, 64));
  app.add_option("--payload", s.payload, "padding bytes per packet")->check(CLI::Range(0, 4000));
  app.add_option("--relay-cpus", s.relayCpus, "processors the relay thread may run on, e.g. 2");
  CLI11_PARSE(app, argc, argv);
  // A part-filled last room would send the relay past the end of its table: with 10 clients in
  // rooms of 4, client 8 would look up members 10 and 11.
  if (s.clients % s.roomSize != 0) {
    std::fprintf(stderr, "clients must be a multiple of the room size\n");
    return 2;
  }
  // Every client host opens a socket of its own, so thousands of descriptors may be needed. The
  // soft limit is raised to the hard one, as far as a process may go by itself.
  rlimit fds{};
  if (getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur < fds.rlim_max) {
    fds.rlim_cur = fds.rlim_max;
    setrlimit(RLIMIT_NOFILE, &fds);
  }
  if (enet_initialize() != 0) return 1;
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  // Port 0 lets the system choose a free one; it is read back from the socket below and given to
  // the clients.
  address.port = 0;
  ENetHost* server = enet_host_create(&address, size_t(s.clients), 1, 0, 0);
  if (!server) return 1;
  enet_socket_set_option(server->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
  enet_socket_set_option(server->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
  ENetAddress bound{};
  enet_socket_get_address(server->socket, &bound);
  std::atomic<bool> stopRelay{false};
  std::thread relayThread(relay, server, s.clients, s.roomSize, std::ref(stopRelay), s.relayCpus);

  // Connect one at a time, so that the relay's connect order is the clients' order.
  std::vector<Client> clients(size_t(s.clients));
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = bound.port;
  for (int i = 0; i < s.clients; ++i) {
    Client& c = clients[size_t(i)];
    c.index = i;
    c.next.assign(size_t(s.roomSize), 0);
    c.host = enet_host_create(nullptr, 1, 1, 0, 0);
    c.peer = enet_host_connect(c.host, &to, 1, 0);
    ENetEvent ev;
    // Up to 500 waits of 10 ms, about 5 seconds for each client before the run is given up.
    for (int tries = 0; tries < 500 && !c.connected; ++tries)
      if (enet_host_service(c.host, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) c.connected = true;
    if (!c.connected) {
      std::fprintf(stderr, "client %d did not connect\n", i);
      return 1;
    }
    // Sent reliably on the same single channel as the later packets, so ENet delivers it first and
    // the relay knows the sender before any data comes.
    Wire hello{-1, 0, i};
    enet_peer_send(c.peer, 0, enet_packet_create(&hello, sizeof hello, ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(c.host);
  }

  int threads = std::max(1, std::min(s.clientThreads, s.clients / s.roomSize));
  std::vector<Result> results(static_cast<size_t>(threads));
  std::atomic<bool> stopSending{false}, stop{false};
  // Begins 100 ms ahead to let all the workers start; the sending time below is longer by the same
  // 0.1 s.
  int64_t start = nowNs() + 100'000'000;
  const int64_t period = int64_t(1e9 / s.rate);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      Result& r = results[size_t(t)];
      std::vector<uint8_t> buf(sizeof(Wire) + size_t(s.payload), 'p');
      while (!stop) {
        bool busy = false;
        int64_t now = nowNs();
        // Clients are dealt out by stride, so no two workers share one: with 8 threads, worker 3
        // has clients 3, 11, 19 and so on.
        for (size_t i = size_t(t); i < clients.size(); i += size_t(threads)) {
          Client& c = clients[i];
          ENetEvent ev;
          while (enet_host_service(c.host, &ev, 0) > 0) {
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            busy = true;
            Wire w;
            std::memcpy(&w, ev.packet->data, sizeof w);
            r.latencies.push_back(double(nowNs() - w.sentNs) / 1e6);
            ++r.received;
            // The remainder is the sender's seat in the room. A client hears only from its own
            // room, so seats do not clash.
            int64_t& next = c.next[size_t(w.sender % s.roomSize)];
            // For arrivals 5, 7, 6, 8 only the 6 counts: after 7 the next expected is 8, after 6
            // it drops to 7, and 8 passes.
            if (w.seq < next) ++r.reordered;
            next = w.seq + 1;
            enet_packet_destroy(ev.packet);
          }
          // Due times are counted from the start and not from the last send, so a client that
          // falls behind catches up, one packet a pass. The index spreads the first sends over one
          // period: at 50 a second, client 48 begins about 9.9 ms in.
          if (!stopSending && now >= start + int64_t(double(period) * double(c.index % 97) / 97.0) + c.sent * period) {
            Wire w{c.sent++, nowNs(), c.index};
            std::memcpy(buf.data(), &w, sizeof w);
            enet_peer_send(c.peer, 0, enet_packet_create(buf.data(), buf.size(), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(c.host);
            busy = true;
          }
        }
        if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      for (size_t i = size_t(t); i < clients.size(); i += size_t(threads)) r.sent += clients[i].sent;
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds + 0.1));
  stopSending = true;
  // Sending has stopped, but workers and relay go on for two seconds so that packets still under
  // way are counted. The relay is stopped only after the workers have ended.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  for (auto& w : workers) w.join();
  stopRelay = true;
  relayThread.join();

  Result all;
  for (auto& r : results) {
    all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
    all.sent += r.sent;
    all.received += r.received;
    all.reordered += r.reordered;
  }
  std::sort(all.latencies.begin(), all.latencies.end());
  auto at = [&](double q) {
    // Picks from the sorted list by rank: with 1000 samples p50 is element 500. The min keeps q
    // near 1 inside the list, and no samples give 0.
    return all.latencies.empty() ? 0.0 : all.latencies[std::min(all.latencies.size() - 1, size_t(q * double(all.latencies.size())))];
  };
  // Each packet should reach everyone in the room but its sender: 1000 sent in rooms of 4 make
  // 3000. What had not arrived when the workers stopped is reported as lost.
  int64_t expected = all.sent * (s.roomSize - 1);
  std::printf("raw ENet relay, %d clients in rooms of %d at %.0f/s each\n", s.clients, s.roomSize, s.rate);
  std::printf("sent %lld (%.0f/s); delivered %lld (%.0f/s), expected %lld\n", (long long)all.sent, double(all.sent) / s.seconds,
              (long long)all.received, double(all.received) / s.seconds, (long long)expected);
  std::printf("relay latency ms: p50 %.2f  p99 %.2f  max %.2f\n", at(0.5), at(0.99), all.latencies.empty() ? 0.0 : all.latencies.back());
  std::printf("lost %lld, out of order %lld\n", (long long)(expected - all.received), (long long)all.reordered);
  for (auto& c : clients) enet_host_destroy(c.host);
  enet_host_destroy(server);
  enet_deinitialize();
  return 0;
}
