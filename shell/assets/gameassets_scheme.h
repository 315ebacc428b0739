// The WebKit side of the `gameassets` scheme: every request is answered asynchronously and
// finished on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "assets/asset_store.h"

namespace korvath::shell {

// currentStore answers the shared store, or null before Setup has registered it.
void registerGameAssetsScheme(WebKitWebContext* context, std::function<AssetStoreHandle()> currentStore);

}  // namespace korvath::shell
