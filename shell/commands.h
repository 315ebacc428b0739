// The command surface the page calls: five named commands with JSON arguments and one JSON
// result. Arguments are decoded strictly by key; a missing required key or a value of the
// wrong type rejects the call with an error naming the command and the key, and nothing runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assets/asset_store.h"

namespace korvath::shell {

struct CommandReply {
  bool ok = false;
  std::string value;  // the JSON result when ok
  std::string error;  // the error text otherwise
};

using ReplyFn = std::function<void(CommandReply)>;

// True for the five command names (exact, case-sensitive).
bool isCommandName(const std::string& name);
// The five names, in the order of the command table.
std::vector<std::string> commandNames();

// Decodes argsJson, runs the command against store and replies once. The reply may come from
// another thread (asset_prefetch_start replies when its run has started); all other commands
// reply before returning. A null store rejects the call (Setup has not run).
void dispatchCommand(const std::string& name, const std::string& argsJson, const AssetStoreHandle& store,
                     ReplyFn reply);

// Runs one command and waits for its reply (used by the command line).
CommandReply invokeCommandSync(const std::string& name, const std::string& argsJson, const AssetStoreHandle& store);

}  // namespace korvath::shell
