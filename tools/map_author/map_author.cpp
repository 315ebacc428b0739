// map-author: builds the classic maps and their catalogues.
//
//   map-author OUT_DIR     writes OUT_DIR/classic/<id>.json, OUT_DIR/classic/index.json and
//                          OUT_DIR/featured.json
//
// Every map is painted from a symmetric description: area features (coasts, rivers, forests,
// plateaus) are functions of a tile's position folded into one fundamental sector of the map's
// symmetry, and point features (starts, gold mines, stone, oil) are stamped at every image of a
// point, so each seat gets the same surroundings. The files are written by the engine's own map
// writer, so reading one and writing it again gives the same bytes. The program checks its own
// output (every start reaches every other on foot) and fails rather than write a broken map.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/map/bridges.h"
#include "sim/map/height_step_rule.h"
#include "sim/map/map_analysis.h"
#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"
#include "sim/map/tile_map.h"

namespace korvath::tools {
namespace {

using sim::Json;
using sim::Terrain;
using sim::TileMap;
using sim::TilePoint;

constexpr double PI = 3.14159265358979323846;

struct Vec {
  double x = 0;
  double y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double len(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// A zero vector has no direction, so it yields (1, 0) instead of dividing by zero.
Vec unit(Vec a) {
  const double l = len(a);
  return l > 0 ? a * (1 / l) : Vec{1, 0};
}
// Angle in radians; a positive one turns the x axis towards the y axis, so (1, 0) by PI / 2
// becomes (0, 1).
Vec rotate(Vec a, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {a.x * c - a.y * s, a.x * s + a.y * c};
}

// Symmetry of a map around its centre. Points are relative to the centre, in tiles.
enum class Sym { POINT, ROT4, D4, POLAR3, POLAR6 };

// Also the number of operations image() accepts: k runs from 0 to this value minus 1, and a point
// feature is stamped once for each k.
int seatsOf(Sym s) {
  switch (s) {
    case Sym::POINT: return 2;
    case Sym::ROT4: return 4;
    case Sym::D4: return 8;
    case Sym::POLAR3: return 3;
    case Sym::POLAR6: return 6;
  }
  return 2;
}

// The image of p under the k-th symmetry operation (k = seat index).
Vec image(Sym s, Vec p, int k) {
  switch (s) {
    case Sym::POINT: return k == 0 ? p : Vec{-p.x, -p.y};
    // Each step is an exact quarter turn made by swapping and negating coordinates, with no
    // rounding: (3, 1) goes to (-1, 3), (-3, -1), (1, -3).
    case Sym::ROT4: {
      for (int i = 0; i < k; ++i) p = {-p.y, p.x};
      return p;
    }
    // Odd k mirrors first and then turns k / 2 times. For (3, 1), k = 3 mirrors to (1, 3) and
    // turns once to (-3, 1). A point on the diagonal is its own mirror image, so k = 0 and k = 1
    // coincide there.
    case Sym::D4: {
      if (k % 2 == 1) p = {p.y, p.x};  // mirror on the diagonal
      for (int i = 0; i < k / 2; ++i) p = {-p.y, p.x};
      return p;
    }
    // Rotations by 120 or 60 degrees do not map the tile grid onto itself, so these images
    // generally fall off tile centres and tileOf() picks the tile that contains them.
    case Sym::POLAR3: return rotate(p, 2 * PI * k / 3);
    case Sym::POLAR6: return rotate(p, 2 * PI * k / 6);
  }
  return p;
}

// p folded into the fundamental sector (the one that holds seat 0's start).
Vec fold(Sym s, Vec p) {
  switch (s) {
    case Sym::POINT:
      // Keeps the half with negative y, where the constructor puts seat 0 for this symmetry. On
      // the line y = 0 the sign of x decides, so that opposite points still fold to the same
      // place.
      if (p.y > 0 || (p.y == 0 && p.x > 0)) p = {-p.x, -p.y};
      return p;
    case Sym::ROT4:
    case Sym::D4: {
      // Turns back by quarter turns until the point is in the quadrant x > 0, y >= 0. The origin
      // never satisfies that, and the limit of four turns ends the loop for it.
      for (int i = 0; i < 4 && !(p.x > 0 && p.y >= 0); ++i) p = {p.y, -p.x};
      // The extra mirror halves the quadrant to angles 0 to 45 degrees, which is the range the D4
      // area painter relies on.
      if (s == Sym::D4 && p.y > p.x) p = {p.y, p.x};
      return p;
    }
    case Sym::POLAR3:
    case Sym::POLAR6: {
      const double sector = 2 * PI / seatsOf(s);
      double a = std::atan2(p.y, p.x);
      // Sector 0 is centred on angle 0 (seat 0's start lies on the positive x axis).
      a = std::fmod(a + sector / 2 + 4 * PI, sector) - sector / 2;
      a = std::fabs(a);  // mirror inside the sector
      const double r = len(p);
      return {r * std::cos(a), r * std::sin(a)};
    }
  }
  return p;
}

// Pseudo-random value from 0 to 1 inclusive for a lattice point. The arithmetic is unsigned, so
// overflow and negative coordinates wrap in a defined way and a given seed repeats its result
// exactly.
double hash2(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return h / 4294967295.0;
}

// Blends the hashes of the four surrounding lattice points, first along x and then along y. The
// smoothing curve has zero slope at 0 and 1, so cell borders show no creases; a quarter of the way
// across a cell the weight is about 0.16, not 0.25. The result stays between 0 and 1.
double valueNoise(double x, double y, int seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  auto sm = [](double t) { return t * t * (3 - 2 * t); };
  const double tx = sm(x - fx), ty = sm(y - fy);
  const double a = hash2(ix, iy, seed), b = hash2(ix + 1, iy, seed);
  const double c = hash2(ix, iy + 1, seed), d = hash2(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Sums three layers of noise, each with half the amplitude and twice the frequency of the one
// before. With scale 9 the cells are 9, 4.5 and 2.25 tiles wide. Dividing by the summed amplitudes
// (0.875) keeps the result in 0 to 1, which is what the thresholds in build() compare against.
double fbm(Vec p, double scale, int seed) {
  double sum = 0, amp = 0.5, norm = 0, f = 1 / scale;
  for (int o = 0; o < 3; ++o) {
    sum += amp * valueNoise(p.x * f + 1000, p.y * f + 1000, seed + 17 * o);
    norm += amp;
    amp *= 0.5;
    f *= 2;
  }
  return sum / norm;
}

// The skewed coordinates turn the noise lattice by about 17 degrees against the map axes, so the
// coastline does not wobble in step with the grid. The seed is constant, so a plan's own seed has
// no effect on its coast.
double fbmCoast(Vec q) { return fbm(Vec{q.x + q.y * 0.3, q.y - q.x * 0.3}, 7, 4242); }

// Tile centres sit at half-integer offsets from the centre of an even-sized map; snapping a
// point there makes its images under the exact symmetries tile centres too.
Vec snap(Vec p) { return {std::floor(p.x) + 0.5, std::floor(p.y) + 0.5}; }

// Distance from p to the segment a-b.
double segDist(Vec p, Vec a, Vec b) {
  const Vec ab = b - a;
  const double l2 = ab.x * ab.x + ab.y * ab.y;
  // Projects p onto the line as a fraction of a-b; the clamp turns positions beyond either end
  // into the distance to that end. If a and b coincide, the result is the distance to a.
  double t = l2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return len(p - (a + ab * t));
}

// Filled by position in classicMaps(), so reordering or inserting fields changes what each
// initialiser means. The size must be even for snap() to land on tile centres, and the area
// function must be set, because build() calls it for every tile.
struct MapPlan {
  std::string id;
  std::string name;
  std::string description;
  std::string biome;
  std::string mapType;
  int size;
  Sym sym;
  double startRadius;  // distance of each start from the centre
  int seed;
  bool featured = false;
  bool naval = false;
  // Area painter: terrain, level and ramp of a folded position q (start of seat 0 at s0).
  std::function<void(Vec q, Vec s0, Terrain& t, int& level, bool& ramp)> area;
  // Extra point features in seat 0's frame: gold mines (expansions) at these offsets from the centre.
  std::vector<Vec> expansionMines;
};

class Author {
 public:
  explicit Author(const MapPlan& plan) : plan_(plan), map_(plan.size, plan.size) {
    c_ = plan.size / 2.0;
    // Seat 0 starts inside the sector that fold() maps onto, because the area painters compare
    // folded points with s0. D4 uses 22.5 degrees, the middle of its 45-degree wedge, so the eight
    // images stay distinct. ROT4 uses 45 degrees, POINT -135 degrees, and the polar kinds the
    // positive x axis.
    s0_ = plan.sym == Sym::D4 ? rotate(Vec{plan.startRadius, 0}, PI / 8)
                              : (plan.sym == Sym::POINT || plan.sym == Sym::ROT4
                                     ? rotate(Vec{plan.startRadius, 0}, plan.sym == Sym::POINT ? -3 * PI / 4 : PI / 4)
                                     : Vec{plan.startRadius, 0});
  }

  // Centre of a tile relative to the map centre, undone by tileOf(). On a 64-tile map, tile 0
  // gives -31.5 and tile 63 gives 31.5.
  Vec rel(int x, int y) const { return {x + 0.5 - c_, y + 0.5 - c_}; }
  TilePoint tileOf(Vec p) const {
    return {static_cast<int>(std::floor(p.x + c_)), static_cast<int>(std::floor(p.y + c_))};
  }

  std::string build() {
    const int n = plan_.size;
    const int seats = seatsOf(plan_.sym);
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(n) * n, 0);
    std::vector<std::uint8_t> ramps(levels.size(), 0);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const Vec q = fold(plan_.sym, rel(x, y));
        Terrain t = Terrain::GRASS;
        int level = 0;
        bool ramp = false;
        plan_.area(q, s0_, t, level, ramp);
        // Forest from noise, kept off the start area and the roads to the centre and neighbours.
        const double dStart = len(q - s0_);
        const double road = segDist(q, s0_, Vec{0, 0});
        if (t == Terrain::GRASS && dStart > 11 && road > 3.5 && fbm(q, 9, plan_.seed) > 0.64) t = Terrain::TREES;
        if (t == Terrain::GRASS && fbm(q, 5, plan_.seed + 5) > 0.72) t = Terrain::DIRT;
        map_.setTile(x, y, t);
        levels[y * n + x] = static_cast<std::uint8_t>(level);
        ramps[y * n + x] = ramp ? 1 : 0;
      }
    }
    map_.installLevels(levels);
    map_.installRamps(ramps);

    // Start content, laid out once in seat 0's frame and stamped at every image.
    const Vec u0 = unit(Vec{0, 0} - s0_);
    const Vec v0 = {-u0.y, u0.x};
    auto seatPoint = [&](double a, double b) { return snap(s0_ + u0 * a + v0 * b); };
    const Vec start = snap(s0_);
    const Vec mine = seatPoint(-6, 3);
    const Vec grove1 = seatPoint(-3, -8);
    const Vec grove2 = seatPoint(2, -9);
    const Vec quarry = seatPoint(1, 7);
    // A start is the tile whose top-left corner is the centre of the 4 x 4 town hall raised at
    // (x - 2, y - 2). The halls, not the start tiles, are stamped at the images: the image of a
    // tile centre is a tile centre, so starts taken as images put every hall but seat 0's one
    // tile off its image, a tile farther from its gold mine and nearer the map's centre.
    const Vec hall = start - Vec{0.5, 0.5};
    std::vector<TilePoint> spawns;
    for (int k = 0; k < seats; ++k) {
      spawns.push_back(tileOf(image(plan_.sym, hall, k) + Vec{0.5, 0.5}));
      clearDisc(image(plan_.sym, start, k), 6.5);
    }
    for (int k = 0; k < seats; ++k) {
      stampMine(image(plan_.sym, mine, k));
      stampDisc(image(plan_.sym, grove1, k), 3.2, Terrain::TREES, false);
      stampDisc(image(plan_.sym, grove2, k), 2.6, Terrain::TREES, false);
      stampDisc(image(plan_.sym, quarry, k), 1.5, Terrain::STONE, true);
    }
    if (plan_.naval) {
      // A patch is 2 x 2 oil tiles (an oil rig stands on oil only), recorded by its top-left tile;
      // its images are taken about its centre, the corner its four tiles share.
      const TilePoint oil = findOil(spawns[0]);
      const Vec centre = rel(oil.x + 1, oil.y + 1) - Vec{0.5, 0.5};
      for (int k = 0; k < seats; ++k) {
        const TilePoint t = tileOf(image(plan_.sym, centre, k) - Vec{0.5, 0.5});
        for (int y = t.y; y <= t.y + 1; ++y)
          for (int x = t.x; x <= t.x + 1; ++x)
            if (map_.getTile(x, y) != static_cast<int>(Terrain::WATER)) {
              std::fprintf(stderr, "map-author: %s: oil image %d is not on open water\n", plan_.id.c_str(), k);
              std::exit(1);
            }
        for (int y = t.y; y <= t.y + 1; ++y)
          for (int x = t.x; x <= t.x + 1; ++x) map_.setTile(x, y, Terrain::OIL);
        map_.oilPatchCenters.push_back(t);
      }
    }
    for (const Vec& e : plan_.expansionMines) {
      std::vector<TilePoint> done;
      for (int k = 0; k < seats; ++k) {
        const Vec p = image(plan_.sym, snap(e), k);
        const TilePoint t = tileOf(p);
        bool near = false;
        for (const auto& d : done) near = near || (std::abs(d.x - t.x) < 5 && std::abs(d.y - t.y) < 5);
        if (near) continue;
        done.push_back(t);
        clearDisc(p, 3.5);
        stampMine(p);
      }
    }
    map_.heightSeed.reset();
    map_.vistaSeed = plan_.seed * 7919 + 13;
    if (map_.hasHeight()) map_.heightSeed = plan_.seed * 104729 + 7;
    map_.vistaMapType = plan_.mapType;
    map_.vistaRockStyle = "mixed";
    map_.vistaRockDensity = "moderate";
    sim::settleWaterLevels(map_);
    map_.bridgeLocations = sim::deriveBridgeLocations(map_);
    for (auto& m : map_.goldMineCenters) m.variantId = std::string(sim::pickGoldVariantForPosition(m.x, m.y));

    checkReachable(spawns);
    spawns_ = spawns;
    Json meta = Json::object();
    meta["name"] = plan_.name;
    meta["desc"] = plan_.description;
    meta["mapType"] = plan_.mapType;
    meta["size"] = n;
    meta["biome"] = plan_.biome;
    sim::MapContent content;
    sim::MapExtras extras;
    return sim::serializeMap(map_, meta, content, spawns, extras);
  }

  const std::vector<TilePoint>& spawns() const { return spawns_; }
  TileMap& map() { return map_; }

 private:
  // Calls fn for each in-bounds tile whose centre is within r of the given point. The box is one
  // tile wider than r because the point need not be a tile centre. With r = 1.5 around a tile
  // centre, the diagonal neighbours at 1.41 are included, giving a 3x3 block.
  void forDisc(Vec centre, double r, const std::function<void(int, int)>& fn) {
    const TilePoint c = tileOf(centre);
    const int ri = static_cast<int>(std::ceil(r)) + 1;
    for (int y = c.y - ri; y <= c.y + ri; ++y)
      for (int x = c.x - ri; x <= c.x + ri; ++x)
        if (map_.isInBounds(x, y) && len(rel(x, y) - centre) <= r) fn(x, y);
  }
  // Clears a start or expansion area to grass at the level of its centre tile.
  void clearDisc(Vec centre, double r) {
    const TilePoint c = tileOf(centre);
    // Read before the loop, so the whole disc takes the height the centre had. Ramp flags inside
    // it are removed as well, leaving level ground to build on.
    const int level = map_.getCliffLevel(c.x, c.y);
    forDisc(centre, r, [&](int x, int y) {
      map_.setTile(x, y, Terrain::GRASS);
      if (map_.hasHeight()) {
        map_.setCliffLevel(x, y, level);
        map_.setRamp(x, y, false);
      }
    });
  }
  void stampDisc(Vec centre, double r, Terrain t, bool overLand) {
    forDisc(centre, r, [&](int x, int y) {
      const int here = map_.getTile(x, y);
      const bool open = here == static_cast<int>(Terrain::GRASS) || here == static_cast<int>(Terrain::DIRT) ||
                        (overLand && here == static_cast<int>(Terrain::TREES));
      if (open) map_.setTile(x, y, t);
    });
  }
  // Writes a 3x3 gold block, level with its centre, and records the centre tile. Unlike
  // stampDisc() it replaces whatever terrain is there.
  void stampMine(Vec centre) {
    const TilePoint c = tileOf(centre);
    const int level = map_.getCliffLevel(c.x, c.y);
    for (int y = c.y - 1; y <= c.y + 1; ++y)
      for (int x = c.x - 1; x <= c.x + 1; ++x) {
        map_.setTile(x, y, Terrain::GOLD);
        if (map_.hasHeight()) map_.setCliffLevel(x, y, level);
      }
    map_.goldMineCenters.push_back({c.x, c.y, 9.0, sim::DEFAULT_GOLD_AMOUNT, "", false});
  }
  // Oil for seat 0: the top-left tile of the patch, the nearest tile whose 5x5 surroundings are
  // open deep water (so the 2 x 2 patch has at least a tile of water on every side).
  TilePoint findOil(TilePoint s) {
    // Larger than any squared distance in the search box, which peaks at 30 * 30 + 30 * 30 = 1800.
    int bestD = 1 << 30;
    TilePoint best{-1, -1};
    for (int y = s.y - 30; y <= s.y + 30; ++y) {
      for (int x = s.x - 30; x <= s.x + 30; ++x) {
        bool ok = true;
        for (int dy = -2; dy <= 2 && ok; ++dy)
          for (int dx = -2; dx <= 2 && ok; ++dx) ok = map_.getTile(x + dx, y + dy) == static_cast<int>(Terrain::WATER);
        if (!ok) continue;
        const int d = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
        // The strict comparison lets the first tile in row order win a tie, which keeps the choice
        // repeatable.
        if (d < bestD) {
          bestD = d;
          best = {x, y};
        }
      }
    }
    if (best.x < 0) {
      std::fprintf(stderr, "map-author: %s: no open water for oil near (%d, %d)\n", plan_.id.c_str(), s.x, s.y);
      std::exit(1);
    }
    return best;
  }

  // Flood fill over walkable tiles from start 0; a start left unmarked ends the program with its
  // seat number and position.
  void checkReachable(const std::vector<TilePoint>& spawns) {
    const int n = plan_.size;
    auto rule = sim::HeightStepRule::forMap(map_);
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(n) * n, 0);
    std::deque<TilePoint> queue{spawns[0]};
    seen[spawns[0].y * n + spawns[0].x] = 1;
    while (!queue.empty()) {
      const TilePoint p = queue.front();
      queue.pop_front();
      for (const auto& d : sim::DIRECTION_VECTORS) {
        const int x = p.x + d.x, y = p.y + d.y;
        // Walkability is tested first, so the seen array is indexed only for tiles that
        // isWalkable() accepts. Marking on push, below, means a tile enters the queue at most
        // once.
        if (!map_.isWalkable(x, y) || seen[y * n + x]) continue;
        // On maps with a height rule, walkable neighbours can still be separated by a cliff, so
        // the step itself must be allowed too. Without a rule, walkability alone decides.
        if (rule && !rule->canStep(p.x, p.y, x, y)) continue;
        seen[y * n + x] = 1;
        queue.push_back({x, y});
      }
    }
    for (std::size_t k = 0; k < spawns.size(); ++k) {
      if (!seen[spawns[k].y * n + spawns[k].x]) {
        std::fprintf(stderr, "map-author: %s: start %zu at (%d, %d) cannot be reached from start 0\n", plan_.id.c_str(),
                     k, spawns[k].x, spawns[k].y);
        std::exit(1);
      }
    }
  }

  // Held by reference, so the plan has to outlive the Author.
  const MapPlan& plan_;
  TileMap map_;
  double c_;
  Vec s0_;
  std::vector<TilePoint> spawns_;
};

// --- the maps ---

std::vector<MapPlan> classicMaps() {
  std::vector<MapPlan> maps;

  // The area function does nothing here, leaving the terrain to the noise in build().
  maps.push_back({"greenfold", "Greenfold", "Open meadows and scattered copses; two lords, one valley, no excuses.",
                  "grassland", "standard", 64, Sym::POINT, 22, 11, true, false,
                  [](Vec, Vec, Terrain&, int&, bool&) {}, {{0, -9}}});

  maps.push_back({"twin_fords", "Twin Fords",
                  "A broad river splits the field; two land bridges and a shallow ford in the middle carry the war "
                  "across.",
                  "grassland", "river", 96, Sym::POINT, 34, 23, true, false,
                  [](Vec q, Vec, Terrain& t, int&, bool&) {
                    // River along x = 0 with a gentle bend that is odd in y, so point symmetry keeps it whole.
                    const double mid = 4 * std::sin(q.y / 11);
                    const double d = std::fabs(q.x - mid);
                    // Deep water within 5 tiles of the bend, so the river is 10 tiles wide.
                    if (d < 5) t = Terrain::WATER;
                    else if (d < 6.5) t = Terrain::GRASS;
                    if (t == Terrain::WATER && std::fabs(q.y) < 2.5) t = Terrain::SHALLOW_WATER;
                    // Folded points have y at or below 0, so the single band around y = -30 also
                    // produces the second bridge at y = +30. Requiring water here, as for the
                    // ford, keeps the crossings from spilling onto the banks.
                    if (t == Terrain::WATER && std::fabs(q.y + 30) < 2.5) t = Terrain::DIRT;
                  },
                  {{-14, -6}}});

  maps.push_back({"three_hollows", "Three Hollows",
                  "Three raised hollows, each with a single ramp down to the contested lowland where the spare gold "
                  "lies.",
                  "highland", "standard", 96, Sym::POLAR3, 30, 37, false, false,
                  [](Vec q, Vec s0, Terrain& t, int& level, bool& ramp) {
                    const double d = len(q - s0);
                    if (d < 13) level = 1;
                    const Vec toCentre = unit(Vec{0, 0} - s0);
                    // Splits the offset from the start into a part towards the centre and a
                    // sideways part. With s0 at (30, 0) these are 30 - q.x and |q.y|.
                    const double along = (q.x - s0.x) * toCentre.x + (q.y - s0.y) * toCentre.y;
                    const double across = std::fabs((q.x - s0.x) * -toCentre.y + (q.y - s0.y) * toCentre.x);
                    if (d >= 11 && d < 15 && along > 0 && across < 2.6) ramp = true;
                    // Rock rings the foot of the plateau except where the ramp passes. The point
                    // (17, 1) is 13.04 from the start and 1 off the axis, so it is ramp; (30,
                    // 13.5) is beside the start and becomes rock.
                    if (d >= 13 && d < 14.5 && !ramp) t = Terrain::ROCK;
                  },
                  {{6, 10.4}}});

  maps.push_back({"saltmarsh_coast", "Saltmarsh Coast",
                  "Four harbours on a ragged coast. Oil lies off every shore; whoever rules the water feeds the "
                  "war.",
                  "coast", "coastal", 128, Sym::ROT4, 44, 41, true, true,
                  [](Vec q, Vec, Terrain& t, int&, bool&) {
                    // The larger of the two axis distances, so the shore follows the square map
                    // border instead of a circle. Noise moves the coast between 45 and 49 tiles
                    // from the centre, with 2.5 tiles of shallows beyond it.
                    const double edge = std::max(std::fabs(q.x), std::fabs(q.y));
                    const double coast = 47 + 4 * (fbmCoast(q) - 0.5);
                    if (edge > coast + 2.5) t = Terrain::WATER;
                    else if (edge > coast) t = Terrain::SHALLOW_WATER;
                  },
                  {{0, 18}}});

  maps.push_back({"shattered_isles", "Shattered Isles",
                  "Four isles around a central one, joined only by sandbars that drown the careless. Oil in every "
                  "channel.",
                  "tropical", "islands", 128, Sym::ROT4, 36, 53, true, true,
                  [](Vec q, Vec s0, Terrain& t, int&, bool&) {
                    const double home = len(q - s0);
                    const double centre = len(q);
                    t = Terrain::WATER;
                    if (home < 17 || centre < 11) t = Terrain::GRASS;
                    else if (home < 18.5 || centre < 12.5) t = Terrain::SHALLOW_WATER;
                    // Only remaining deep water becomes sandbar. With starts 36 tiles out, the
                    // shallows end at 12.5 from the centre and 17.5 from it on the home side, so
                    // the bar bridges a 5-tile channel.
                    if (t == Terrain::WATER && segDist(q, s0, Vec{0, 0}) < 1.6) t = Terrain::SHALLOW_WATER;
                  },
                  {{0, 0}}});

  maps.push_back({"four_rivers", "Four Rivers",
                  "Rivers run from a central mere to every edge, each spanned by one land bridge; every neighbour "
                  "is a crossing away.",
                  "grassland", "river", 128, Sym::ROT4, 34, 67, false, false,
                  [](Vec q, Vec, Terrain& t, int&, bool&) {
                    const double r = len(q);
                    // Distance to the nearer axis, which makes the rivers run along both axes, 7
                    // tiles wide, to the map edge.
                    const double arm = std::min(std::fabs(q.y), std::fabs(q.x));
                    if (r < 9 || arm < 3.5) t = Terrain::WATER;
                    // A ring of radius 33.5 to 38.5 crosses all four rivers, and painting only its
                    // water tiles turns each crossing into a land bridge.
                    if (t == Terrain::WATER && r >= 9 && std::fabs(r - 36) < 2.5) t = Terrain::DIRT;
                  },
                  {{22, 6}}});

  maps.push_back({"six_kingdoms", "Six Kingdoms",
                  "Six realms ring a still lake. Wide forests between neighbours, open ground towards the water.",
                  "forest", "standard", 160, Sym::POLAR6, 58, 71, true, false,
                  [](Vec q, Vec, Terrain& t, int&, bool&) {
                    const double r = len(q);
                    // The lake and its shallow rim depend on radius alone, so they come out the
                    // same for each seat. The expansion at (27.7, 16) lies 32 tiles out at 30
                    // degrees, halfway between two neighbouring starts.
                    if (r < 14) t = Terrain::WATER;
                    else if (r < 16) t = Terrain::SHALLOW_WATER;
                  },
                  {{27.7, 16}}});

  maps.push_back({"eightfold_ring", "Eightfold Ring",
                  "Eight seats around a raised heart. Ramps climb to the plateau from every side; its gold is the "
                  "richest on the map.",
                  "highland", "standard", 192, Sym::D4, 76, 89, true, false,
                  [](Vec q, Vec, Terrain& t, int& level, bool& ramp) {
                    const double r = len(q);
                    if (r < 26) level = 1;
                    // Must follow the wider test, as it raises the inner part of the plateau from
                    // level 1 to level 2.
                    if (r < 12) level = 2;
                    const double angle = std::atan2(q.y, q.x);  // 0 .. pi/4 in the folded sector
                    // Arc length from the seat's own direction, in tiles. At radius 25, an angle
                    // of 25 degrees is about 1.1 tiles off and becomes ramp, while 30 degrees is
                    // about 3.3 off and becomes rock.
                    const double across = r * std::fabs(angle - PI / 8);
                    // Each ramp band straddles a level edge, 26 and 12, by two tiles on both
                    // sides, so it joins the ground above and below.
                    if (across < 2.6 && ((r >= 24 && r < 28) || (r >= 10 && r < 14))) ramp = true;
                    if (!ramp && ((r >= 25 && r < 26.5) || (r >= 11 && r < 12.5))) t = Terrain::ROCK;
                  },
                  {{5.5, 5.5}, {46, 2}}});

  maps.push_back({"ridgeback", "Ridgeback",
                  "Two plateaus face each other over a low ridge of broken rock; climb down by the ramps or go "
                  "round.",
                  "highland", "standard", 80, Sym::POINT, 27, 97, false, false,
                  [](Vec q, Vec s0, Terrain& t, int& level, bool& ramp) {
                    const double d = len(q - s0);
                    if (d < 14) level = 1;
                    const Vec toCentre = unit(Vec{0, 0} - s0);
                    const double along = (q.x - s0.x) * toCentre.x + (q.y - s0.y) * toCentre.y;
                    const double across = std::fabs((q.x - s0.x) * -toCentre.y + (q.y - s0.y) * toCentre.x);
                    if (d >= 12 && d < 16 && along > 0 && across < 2.6) ramp = true;
                    // Because across is an absolute value, this adds a ramp on both flanks of the
                    // plateau, besides the one facing the centre.
                    if (d >= 12 && d < 16 && std::fabs(along) < 3 && across > 10) ramp = true;
                    // The ridge: rock along the anti-diagonal with three gaps.
                    const double ridge = std::fabs(q.x + q.y) / 1.41421356;
                    // Position along the ridge. The gaps are |run| up to 4 around the middle and
                    // |run| from 17 to 23 on either side, so the outer two come from one
                    // condition.
                    const double run = (q.x - q.y) / 1.41421356;
                    if (ridge < 1.5 && std::fabs(run) > 4 && std::fabs(std::fabs(run) - 20) > 3) t = Terrain::ROCK;
                  },
                  {{-6, -16}}});
  return maps;
}

// Maps for the benchmarks and the tournament speed figures (bench/maps), not in the catalogue:
// a two-seat map of 128 x 128 and an eight-seat one of 256 x 256, open ground with a few
// expansions.
std::vector<MapPlan> benchMaps() {
  std::vector<MapPlan> maps;
  maps.push_back({"broad_meadow", "Broad Meadow", "Two seats on open meadow, 128 tiles a side.", "grassland",
                  "standard", 128, Sym::POINT, 45, 131, false, false, [](Vec, Vec, Terrain&, int&, bool&) {},
                  {{0, -20}, {-30, -6}}});
  maps.push_back({"wide_ring", "Wide Ring", "Eight seats in a ring on open ground, 256 tiles a side.", "grassland",
                  "standard", 256, Sym::D4, 100, 257, false, false, [](Vec, Vec, Terrain&, int&, bool&) {},
                  {{30, 12}, {70, 5}}});
  return maps;
}

// The map's text, checked to read back and write again to the same bytes; empty when it does not.
std::string authored(Author& author, const MapPlan& plan) {
  const std::string text = author.build();
  sim::LoadedMap back = sim::deserializeMap(text);
  const std::string again = sim::serializeMap(back.tileMap, back.meta, back.content, back.spawns, back.extras);
  if (again != text) {
    std::fprintf(stderr, "map-author: %s does not round-trip\n", plan.id.c_str());
    return {};
  }
  std::printf("%s: %dx%d, %zu seats, %zu bytes, %zu bridges\n", plan.id.c_str(), plan.size, plan.size,
              author.spawns().size(), text.size(), back.tileMap.bridgeLocations.size());
  return text;
}

}  // namespace
}  // namespace korvath::tools

int main(int argc, char** argv) {
  using namespace korvath;
  if (argc == 3 && std::string(argv[1]) == "--bench") {
    const std::filesystem::path out(argv[2]);
    std::filesystem::create_directories(out);
    for (const auto& plan : tools::benchMaps()) {
      tools::Author author(plan);
      const std::string text = tools::authored(author, plan);
      if (text.empty()) return 1;
      std::ofstream(out / (plan.id + ".json"), std::ios::binary) << text;
    }
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: map-author OUT_DIR  (writes OUT_DIR/classic/*.json; the game's maps live in client/maps)\n"
                 "       map-author --bench OUT_DIR  (writes the benchmark maps, OUT_DIR/*.json; they live in bench/maps)\n");
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::filesystem::create_directories(out / "classic");
  sim::Json index = sim::Json::array();
  sim::Json featured = sim::Json::array();
  for (const auto& plan : tools::classicMaps()) {
    tools::Author author(plan);
    const std::string text = tools::authored(author, plan);
    if (text.empty()) return 1;
    std::ofstream(out / "classic" / (plan.id + ".json"), std::ios::binary) << text;
    const std::string play = "/maps/classic/" + plan.id + ".json";
    sim::Json candidates = sim::Json::array();
    for (const auto& s : author.spawns()) candidates.push_back(sim::Json::array({s.x, s.y}));
    sim::Json entry = {{"id", plan.id},
                       {"name", plan.name},
                       {"description", plan.description},
                       {"play", play},
                       {"thumbnail", ""},
                       {"thumbnailLarge", ""},
                       {"size", plan.size},
                       {"biome", plan.biome},
                       {"players", static_cast<int>(author.spawns().size())},
                       {"spawnCandidates", candidates}};
    index.push_back(entry);
    if (plan.featured)
      featured.push_back({{"name", plan.name},
                          {"description", plan.description},
                          {"biome", plan.biome},
                          {"play", play},
                          {"size", plan.size},
                          {"players", static_cast<int>(author.spawns().size())}});
  }
  std::ofstream(out / "classic" / "index.json", std::ios::binary) << sim::stringifyJson(index) << "\n";
  std::ofstream(out / "featured.json", std::ios::binary) << sim::stringifyJson(featured) << "\n";
  return 0;
}
