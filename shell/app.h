// Process start of the desktop shell: assembles the application (opener, process facility,
// command dispatcher, `gameassets` handler, Setup, updater), opens the one window and runs
// the event loop. Also the command-line affordances for tests and people (--help lists them all):
//   --help, --version        print the usage text or the version and build tag
//   --invoke NAME 'JSON'     run one command against the store without a window (for
//                            asset_prefetch_start: wait for the run, print its final progress)
//   --fetch-asset PATH QUERY run the asset handler once and print status, headers, body length
//   --self-test[=NAME]       run a named in-page check in the real window and print its report
#pragma once

#include <filesystem>
#include <string>

#include "assets/asset_store.h"

namespace korvath::shell {

// The per-user application data directory (XDG data directory joined with the identifier).
std::filesystem::path appDataDir();

// Setup: creates <data dir>/assetstore/blobs and the shared store. On failure returns null
// and sets error to the reason.
AssetStoreHandle setupStore(std::string& error);

int run(int argc, char** argv);

}  // namespace korvath::shell
