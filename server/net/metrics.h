// Counters, gauges and latency histograms shared by the network front ends, rendered in the
// Prometheus text format. Thread-safe: the ENet hosts and the HTTP handlers write concurrently.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace srv {

class Metrics {
 public:
  enum class Kind { Counter, Gauge, Histogram };

  Metrics();

  // `labels` is the inside of the braces, e.g. `service="realtime"`; empty for none.
  void add(const std::string& name, const std::string& labels = {}, double amount = 1);
  void set(const std::string& name, const std::string& labels, double value);
  void observe(const std::string& name, const std::string& labels, double seconds);

  // The current value of a counter or gauge (0 when never written); a histogram's count.
  double value(const std::string& name, const std::string& labels = {}) const;

  std::string prometheus() const;

  // One label value made safe for the text format.
  static std::string label(const std::string& key, const std::string& value);

 private:
  struct Family {
    Kind kind = Kind::Counter;
    std::string help;
    std::map<std::string, double> values;  // labels -> value
    struct Hist {
      std::vector<uint64_t> buckets;
      uint64_t count = 0;
      double sum = 0;
    };
    std::map<std::string, Hist> hists;
  };
  void describe(const std::string& name, Kind kind, const std::string& help);
  Family& family(const std::string& name, Kind kind);

  mutable std::mutex mu_;
  std::map<std::string, Family> families_;
};

}  // namespace srv
