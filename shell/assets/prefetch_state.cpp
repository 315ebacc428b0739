/*
 * Copies the run's atomic counters into a plain struct and turns that struct into JSON with a
 * fixed key order.
 */
#include "assets/prefetch_state.h"

namespace korvath::shell {

nlohmann::ordered_json toJson(const PrefetchProgress& p) {
  nlohmann::ordered_json j;
  j["running"] = p.running;
  j["total"] = p.total;
  j["done"] = p.done;
  j["failed"] = p.failed;
  j["bytes"] = p.bytes;
  j["bytesTotal"] = p.bytesTotal;
  j["bytesDone"] = p.bytesDone;
  j["head"] = p.head;
  j["headDone"] = p.headDone;
  return j;
}

// Each field is loaded separately, so during a run the values need not all belong to one instant.
PrefetchProgress PrefetchState::snapshot() const {
  PrefetchProgress p;
  p.running = running.load();
  p.total = total.load();
  p.done = done.load();
  p.failed = failed.load();
  p.bytes = bytes.load();
  p.bytesTotal = bytesTotal.load();
  p.bytesDone = bytesDone.load();
  p.head = head.load();
  p.headDone = headDone.load();
  return p;
}

}  // namespace korvath::shell
