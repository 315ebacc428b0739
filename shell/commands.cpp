/*
 * Turns a command name and JSON text into work on the asset store or its prefetch, and the outcome
 * into a reply. A call passes the name check, then JSON parsing, then the decoding of its own
 * arguments, and only then the test for a null store, so a bad argument is reported even when no
 * store exists. The decoding helpers reject by throwing, and the dispatcher's last handler turns
 * what they throw into an error reply. The synchronous form wraps the dispatcher and blocks on a
 * future.
 */
#include "commands.h"

#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/blob_store.h"
#include "assets/prefetch.h"

namespace korvath::shell {
namespace {

using Json = nlohmann::json;

// The dispatcher's final branch tests no name, so a name added here without a branch of its own
// would run as asset_prefetch_progress.
const char* const COMMAND_NAMES[] = {"asset_gc", "asset_store_stats", "asset_prefetch_start", "asset_prefetch_stop",
                                     "asset_prefetch_progress"};

// A rejected argument: the message already names the command and the key.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string argPrefix(const std::string& cmd) { return "invalid args for command " + cmd + ": "; }

[[noreturn]] void reject(const std::string& cmd, const std::string& key, const std::string& what) {
  throw ArgError(argPrefix(cmd) + "key \"" + key + "\" " + what);
}

// The result refers into args, which must outlive it. A key present with the value null counts as
// found here and fails the caller's type check instead.
const Json& required(const std::string& cmd, const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end()) throw ArgError(argPrefix(cmd) + "missing required key \"" + key + "\"");
  return *it;
}

// Optional keys: absent or null mean "not given".
const Json* optional(const Json& args, const std::string& key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

// Accepts 6 but rejects -1, 6.0 and "6": the parser marks only integers written without a minus
// sign or fraction as unsigned.
std::uint64_t unsignedValue(const std::string& cmd, const std::string& key, const Json& v) {
  if (!v.is_number_unsigned()) reject(cmd, key, "must be an unsigned integer");
  return v.get<std::uint64_t>();
}

// Duplicate hashes collapse in the set, and an empty array is accepted as an empty set.
std::set<std::string> decodeKeep(const Json& args) {
  const Json& keep = required("asset_gc", args, "keep");
  if (!keep.is_array()) reject("asset_gc", "keep", "must be an array of strings");
  std::set<std::string> out;
  for (const auto& k : keep) {
    if (!k.is_string()) reject("asset_gc", "keep", "must be an array of strings");
    out.insert(k.get<std::string>());
  }
  return out;
}

std::vector<PrefetchEntry> decodeEntries(const Json& args) {
  const std::string cmd = "asset_prefetch_start";
  const Json& entries = required(cmd, args, "entries");
  const char* shape = "must be an array of [path, hash, size] triples (string, string, unsigned integer)";
  if (!entries.is_array()) reject(cmd, "entries", shape);
  std::vector<PrefetchEntry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    // The array and size tests must come first, because indexing a const JSON array past its end
    // is undefined. One bad triple rejects the whole list before any download starts.
    if (!e.is_array() || e.size() != 3 || !e[0].is_string() || !e[1].is_string() || !e[2].is_number_unsigned())
      reject(cmd, "entries", shape);
    out.push_back(PrefetchEntry{e[0].get<std::string>(), e[1].get<std::string>(), e[2].get<std::uint64_t>()});
  }
  return out;
}

CommandReply okReply(std::string value) { return CommandReply{true, std::move(value), {}}; }
CommandReply errorReply(std::string error) { return CommandReply{false, {}, std::move(error)}; }

}  // namespace

bool isCommandName(const std::string& name) {
  for (const char* n : COMMAND_NAMES)
    if (name == n) return true;
  return false;
}

std::vector<std::string> commandNames() { return {std::begin(COMMAND_NAMES), std::end(COMMAND_NAMES)}; }

void dispatchCommand(const std::string& name, const std::string& argsJson, const AssetStoreHandle& store,
                     ReplyFn reply) {
  if (!isCommandName(name)) {
    std::string known;
    for (const char* n : COMMAND_NAMES) known += (known.empty() ? "" : ", ") + std::string(n);
    reply(errorReply("unknown command \"" + name + "\" (known commands: " + known + ")"));
    return;
  }
  Json args;
  try {
    // Empty text stands for {}, so commands without arguments can be called with nothing. Text
    // such as [] parses but is turned away by the object check below.
    args = argsJson.empty() ? Json::object() : Json::parse(argsJson);
  } catch (const std::exception&) {
    reply(errorReply(argPrefix(name) + "arguments are not valid JSON"));
    return;
  }
  if (!args.is_object()) {
    reply(errorReply(argPrefix(name) + "arguments must be a JSON object"));
    return;
  }
  try {
    if (name == "asset_gc") {
      std::set<std::string> keep = decodeKeep(args);
      if (!store) throw std::runtime_error("asset_gc: the asset store is not set up");
      GcResult r = store_gc(store->root, keep);
      // The result is a bare pair, removed before freed: 2 and 4096 become [2,4096].
      reply(okReply(Json::array({r.removed, r.freed}).dump()));
    } else if (name == "asset_store_stats") {
      if (!store) throw std::runtime_error("asset_store_stats: the asset store is not set up");
      StoreStats s = store_stats(store->root);
      // Keeps the keys in insertion order; the plain Json type would sort them as blobs, bytes,
      // root.
      nlohmann::ordered_json j;
      j["root"] = s.root;
      j["blobs"] = s.blobs;
      j["bytes"] = s.bytes;
      reply(okReply(j.dump()));
    } else if (name == "asset_prefetch_start") {
      std::vector<PrefetchEntry> entries = decodeEntries(args);
      std::optional<std::uint64_t> lanes, head;
      if (const Json* v = optional(args, "lanes")) lanes = unsignedValue(name, "lanes", *v);
      if (const Json* v = optional(args, "head")) head = unsignedValue(name, "head", *v);
      if (!store) throw std::runtime_error("asset_prefetch_start: the asset store is not set up");
      // The callback holds its own copy of reply because it may run after this function has
      // returned. It is also called for a start that was overtaken, so "null" does not prove that
      // the run took place.
      startPrefetch(store, std::move(entries), lanes, head, [reply]() { reply(okReply("null")); });
    } else if (name == "asset_prefetch_stop") {
      if (!store) throw std::runtime_error("asset_prefetch_stop: the asset store is not set up");
      stopPrefetch(*store);
      reply(okReply("null"));
    } else {  // asset_prefetch_progress
      if (!store) throw std::runtime_error("asset_prefetch_progress: the asset store is not set up");
      reply(okReply(toJson(store->prefetch.snapshot()).dump()));
    }
  } catch (const std::exception& e) {
    reply(errorReply(e.what()));
  }
}

CommandReply invokeCommandSync(const std::string& name, const std::string& argsJson, const AssetStoreHandle& store) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  auto once = std::make_shared<std::once_flag>();
  dispatchCommand(name, argsJson, store, [promise, once](CommandReply r) {
    // A second set_value on the promise would throw, so the flag lets the first reply through and
    // drops later ones.
    std::call_once(*once, [&] { promise->set_value(std::move(r)); });
  });
  return future.get();
}

}  // namespace korvath::shell
