/*
 * Labels walkable terrain by flood fill and answers reachability by comparing labels, so a query
 * costs an array read and a binary search instead of a path search. The cache keeps the current
 * labelling behind a shared pointer, and each ReachableTiles holds that pointer too. A set made
 * before a terrain change therefore keeps answering from its own old labelling after the cache has
 * rebuilt.
 */
#include "ai/ai_reachable.h"

#include <algorithm>

namespace korvath::ai {

const ReachableTiles ReachableTiles::EMPTY{};

TileComponents TileComponents::build(const sim::TileMap& map) {
  TileComponents c;
  c.width = map.width();
  c.height = map.height();
  c.version = map.terrainVersion;
  const int w = c.width, h = c.height;
  c.label.assign(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::int32_t> stack;
  for (int start = 0; start < w * h; ++start) {
    if (c.label[start] != 0 || !sim::terrainWalkable(static_cast<int>(map.tileAt(start)))) continue;
    // The next label is the number of finished components plus one, because 0 marks both
    // unwalkable and unvisited tiles.
    const std::int32_t id = static_cast<std::int32_t>(c.size.size()) + 1;
    std::int32_t count = 0;
    c.label[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      ++count;
      const int x = i % w, y = i / w;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int j = ny * w + nx;
          if (c.label[j] != 0 || !sim::terrainWalkable(static_cast<int>(map.tileAt(j)))) continue;
          // Labelled when pushed, not when popped, so a tile enters the stack once and count stays
          // exact.
          c.label[j] = id;
          stack.push_back(j);
        }
    }
    c.size.push_back(count);
  }
  return c;
}

ReachableTiles::ReachableTiles(std::shared_ptr<const TileComponents> labels, int originX, int originY)
    : labels_(std::move(labels)), originX_(originX), originY_(originY) {
  if (!labels_) return;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const std::int32_t l = labels_->at(originX + dx, originY + dy);
      // Several of the nine tiles usually share a component; keeping its label once stops
      // tileCount() from adding it twice.
      if (l != 0 && std::find(kept_.begin(), kept_.end(), l) == kept_.end()) kept_.push_back(l);
    }
  // has() uses a binary search, which needs ascending labels.
  std::stable_sort(kept_.begin(), kept_.end());
}

bool ReachableTiles::has(int x, int y) const {
  if (kept_.empty()) return false;
  if (x == originX_ && y == originY_) return true;
  const std::int32_t l = labels_->at(x, y);
  return l != 0 && std::binary_search(kept_.begin(), kept_.end(), l);
}

int ReachableTiles::tileCount() const {
  int n = 0;
  for (const std::int32_t l : kept_) n += labels_->size[static_cast<std::size_t>(l) - 1];
  return n;
}

const TileComponents& ReachableTilesCache::labels(const sim::TileMap& map) {
  if (!labels_ || labels_->version != map.terrainVersion || labels_->width != map.width() ||
      labels_->height != map.height()) {
    labels_ = std::make_shared<const TileComponents>(TileComponents::build(map));
    ++rebuilds_;
  }
  return *labels_;
}

ReachableTiles ReachableTilesCache::forOrigin(const sim::TileMap& map, int x, int y) {
  // Called for its effect on labels_, which it refreshes before the pointer is handed on.
  labels(map);
  return ReachableTiles(labels_, x, y);
}

}  // namespace korvath::ai
