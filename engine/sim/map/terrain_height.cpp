/*
 * Turns per-tile cliff levels, water-bed depths and seeded noise into one continuous height field
 * in pixels. The setters only store their input and clear built_; the next query that needs a grid
 * runs ensureBuilt, which fills smooth_ and then rampCorners_. A drawn height is the level,
 * blended between tile corners where ramps exist, times TILE_PX, plus the interpolated smooth
 * value. The grids are mutable, so a const query can still write to the object.
 */
#include "sim/map/terrain_height.h"

#include <algorithm>
#include <cmath>

#include "sim/core/js_number.h"

namespace korvath::sim {
namespace {

constexpr double NOISE_SCALE = 24;
constexpr double TILE_PX = 32;
constexpr double SMOOTH_AMPLITUDE = 32;
constexpr double SHORE_FADE = 4;
constexpr double DIAGONAL_STEP = 1.41421356;

// Mixes a lattice point and a seed into a repeatable value from 0 to 1, both ends included because
// the divisor is 2^32 - 1. The sum is formed in binary64 and only then reduced to 32 bits.
double latticeHash(double x, double y, double s) {
  const double h0 = x * 374761393.0 + y * 668265263.0 + 2147483647.0 * 7.0 + s * 1274126177.0;
  // The shift works on the unsigned form, so zeros rather than sign bits move in from the top.
  std::uint32_t h = asUint32(toInt32(h0) ^ asInt32(toUint32(h0) >> 13));
  h = asUint32(imul32(asInt32(h), 1274126177));
  h = h ^ (h >> 16);
  return static_cast<double>(h) / 4294967295.0;
}

// Maps 0 to 0 and 1 to 1 with zero slope at both ends, so noise cells meet without a crease. For
// example 0.25 gives 0.0625 * 2.5 = 0.15625.
double smoothstepUnit(double h) { return h * h * (3 - 2 * h); }

double valueNoise(double x, double y, double s) {
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const double fx = smoothstepUnit(x - x0);
  const double fy = smoothstepUnit(y - y0);
  const double a = latticeHash(x0, y0, s);
  const double b = latticeHash(x0 + 1, y0, s);
  const double c = latticeHash(x0, y0 + 1, s);
  const double d = latticeHash(x0 + 1, y0 + 1, s);
  const double top = a + (b - a) * fx;
  const double bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

// Sums three octaves with amplitudes 0.5, 0.25 and 0.125, then divides by their total of 0.875 so
// the result stays within 0 to 1 like a single octave.
double fbm(double x, double y, std::int32_t seed) {
  double sum = 0;
  double norm = 0;
  double amplitude = 0.5;
  double frequency = 1;
  for (int o = 0; o < 3; ++o) {
    // The seed shifts by 101 per octave, so the octaves don't read the same lattice values. It is
    // widened to double first, so a seed near the int32 limit cannot overflow.
    sum += amplitude * valueNoise(x * frequency, y * frequency, static_cast<double>(seed) + 101.0 * o);
    norm += amplitude;
    amplitude *= 0.5;
    frequency *= 2;
  }
  return sum / norm;
}

}  // namespace

// Recentres the noise from 0..1 to -32..32 pixels; a noise value of 0.75 gives 16. Dividing by
// NOISE_SCALE makes the coarsest noise cell 24 tiles wide.
double smoothHeightCornerAt(std::int32_t seed, double cx, double cy) {
  return (fbm(cx / NOISE_SCALE, cy / NOISE_SCALE, seed) - 0.5) * 2 * SMOOTH_AMPLITUDE;
}

// Reads the raw noise, without the shore fade, bed depth or levelling that smoothAt includes.
double smoothHeightAtTile(std::int32_t seed, double x, double y) {
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const double fx = x - x0;
  const double fy = y - y0;
  const double a = smoothHeightCornerAt(seed, x0, y0);
  const double b = smoothHeightCornerAt(seed, x0 + 1, y0);
  const double c = smoothHeightCornerAt(seed, x0, y0 + 1);
  const double d = smoothHeightCornerAt(seed, x0 + 1, y0 + 1);
  const double top = a + (b - a) * fx;
  const double bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

// At least one tile is kept in each direction, so the clamps and the interpolation have a tile to
// land on even for a 0 by 0 map.
TerrainHeight::TerrainHeight(int width, int height, std::int32_t seed)
    : width_(std::max(1, width)), height_(std::max(1, height)), seed_(seed) {}

// Keeps levels_ empty exactly when maxLevel_ is 0; isFlat tests the maximum while levelAt tests
// the vector, so the two must change together.
void TerrainHeight::setLevels(const std::vector<std::uint8_t>& levels) {
  levels_.clear();
  maxLevel_ = 0;
  if (levels.size() == static_cast<std::size_t>(width_) * height_) {
    int mx = 0;
    for (auto v : levels) mx = std::max<int>(mx, v);
    if (mx > 0) {
      levels_ = levels;
      maxLevel_ = mx;
    }
  }
  built_ = false;
}

// An accepted bed counts even if its depths are all zero: isFlat then turns false and the smooth
// noise starts to show in heightAt.
void TerrainHeight::setBedDepth(const std::vector<double>& bed) {
  bed_.clear();
  if (bed.size() == static_cast<std::size_t>(width_ + 1) * (height_ + 1)) bed_ = bed;
  built_ = false;
}

void TerrainHeight::setRamps(const std::vector<std::uint8_t>& ramps) {
  ramps_.clear();
  if (ramps.size() == static_cast<std::size_t>(width_) * height_) ramps_ = ramps;
  built_ = false;
}

void TerrainHeight::setFlattened(const std::vector<std::uint8_t>& mask) {
  flattened_.clear();
  if (mask.size() == static_cast<std::size_t>(width_) * height_) flattened_ = mask;
  built_ = false;
}

// rampCorners_ is derived data, so the build has to run before its emptiness means anything.
bool TerrainHeight::hasRampCorners() const {
  ensureBuilt();
  return !rampCorners_.empty();
}

int TerrainHeight::levelAt(int x, int y) const {
  if (levels_.empty()) return 0;
  return levels_[clampY(y) * width_ + clampX(x)];
}

bool TerrainHeight::isRampAt(int x, int y) const {
  if (ramps_.empty()) return false;
  return ramps_[clampY(y) * width_ + clampX(x)] != 0;
}

// Rebuilds both grids from the stored inputs. The bed step must come before levelling, so that a
// levelled group takes its lowest corner from the final depths.
void TerrainHeight::ensureBuilt() const {
  if (built_) return;
  const int cw = width_ + 1;
  const int ch = height_ + 1;
  smooth_.assign(static_cast<std::size_t>(cw) * ch, 0);
  for (int cy = 0; cy < ch; ++cy)
    for (int cx = 0; cx < cw; ++cx) smooth_[cy * cw + cx] = smoothHeightCornerAt(seed_, cx, cy);

  if (!bed_.empty()) {
    // Distance from each corner to the nearest bed corner, capped at SHORE_FADE because corners
    // further away keep their full noise.
    std::vector<double> dist(smooth_.size(), SHORE_FADE);
    for (std::size_t i = 0; i < bed_.size(); ++i)
      if (bed_[i] > 0) dist[i] = 0;
    auto relax = [&](int cx, int cy, int nx, int ny, double step) {
      if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) return;
      const double d = dist[ny * cw + nx] + step;
      if (d < dist[cy * cw + cx]) dist[cy * cw + cx] = d;
    };
    // Two sweeps approximate the distance: this one carries it from the left and above, the second
    // from the right and below. Each relies on neighbours already visited in its own direction.
    for (int cy = 0; cy < ch; ++cy) {
      for (int cx = 0; cx < cw; ++cx) {
        relax(cx, cy, cx - 1, cy, 1);
        relax(cx, cy, cx, cy - 1, 1);
        relax(cx, cy, cx - 1, cy - 1, DIAGONAL_STEP);
        relax(cx, cy, cx + 1, cy - 1, DIAGONAL_STEP);
      }
    }
    for (int cy = ch - 1; cy >= 0; --cy) {
      for (int cx = cw - 1; cx >= 0; --cx) {
        relax(cx, cy, cx + 1, cy, 1);
        relax(cx, cy, cx, cy + 1, 1);
        relax(cx, cy, cx + 1, cy + 1, DIAGONAL_STEP);
        relax(cx, cy, cx - 1, cy + 1, DIAGONAL_STEP);
      }
    }
    for (std::size_t i = 0; i < smooth_.size(); ++i) {
      // Noise fades out towards the bed: at distance 0 the factor is 0, at 1 it is 0.15625, and
      // from 4 on the value is untouched. A bed corner of depth 10 therefore ends at exactly -10.
      if (dist[i] < SHORE_FADE) smooth_[i] *= smoothstepUnit(dist[i] / SHORE_FADE);
      if (bed_[i] > 0) smooth_[i] -= bed_[i];
    }
  }

  if (!flattened_.empty()) {
    // Every eight-connected group of levelled tiles sits on the lowest of its corners.
    std::vector<int> group(flattened_.size(), -1);
    std::vector<int> members;
    for (int start = 0; start < static_cast<int>(flattened_.size()); ++start) {
      if (!flattened_[start] || group[start] >= 0) continue;
      members.clear();
      members.push_back(start);
      group[start] = start;
      // members is both queue and result: it grows while k walks over it, and afterwards holds the
      // whole group for the two loops below.
      for (std::size_t k = 0; k < members.size(); ++k) {
        const int i = members[k];
        const int x = i % width_;
        const int y = i / width_;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
            const int j = ny * width_ + nx;
            if (flattened_[j] && group[j] < 0) {
              group[j] = start;
              members.push_back(j);
            }
          }
        }
      }
      // The first flag is needed because all corners may lie above 0, where a starting value of 0
      // would win wrongly.
      double lowest = 0;
      bool first = true;
      for (int i : members) {
        const int x = i % width_;
        const int y = i / width_;
        for (int c = 0; c < 4; ++c) {
          // c / 2 picks the upper or lower corner row and c % 2 the left or right column.
          const double v = smooth_[(y + c / 2) * cw + x + c % 2];
          if (first || v < lowest) lowest = v;
          first = false;
        }
      }
      for (int i : members) {
        const int x = i % width_;
        const int y = i / width_;
        // Tiles sharing a corner are in the same group, so no other group overwrites these
        // corners.
        for (int c = 0; c < 4; ++c) smooth_[(y + c / 2) * cw + x + c % 2] = lowest;
      }
    }
  }

  rampCorners_.clear();
  bool anyRamp = false;
  for (auto r : ramps_) anyRamp = anyRamp || r != 0;
  if (!levels_.empty() && anyRamp) {
    rampCorners_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
    // Each tile starts flat at its own level; corners that join no neighbour below keep it and so
    // remain a cliff.
    for (int i = 0; i < width_ * height_; ++i)
      for (int c = 0; c < 4; ++c) rampCorners_[i * 4 + c] = levels_[i];
    for (int cy = 0; cy <= height_; ++cy) {
      for (int cx = 0; cx <= width_; ++cx) {
        // The up-to-four tiles touching this lattice point: 0 up-left, 1 up-right, 2 down-left,
        // 3 down-right; each one's corner here has index 3 - k.
        int tile[4];
        for (int k = 0; k < 4; ++k) {
          const int tx = cx - 1 + k % 2;
          const int ty = cy - 1 + k / 2;
          tile[k] = (tx >= 0 && ty >= 0 && tx < width_ && ty < height_) ? ty * width_ + tx : -1;
        }
        // A small union-find decides which of the four tiles meet at a common height here.
        int parent[4] = {0, 1, 2, 3};
        auto find = [&](int a) {
          while (parent[a] != a) a = parent[a];
          return a;
        };
        auto link = [&](int a, int b) {
          if (tile[a] < 0 || tile[b] < 0) return;
          const int la = levels_[tile[a]];
          const int lb = levels_[tile[b]];
          // Equal levels join, and so do levels one apart if both tiles are ramps. A ramp at level
          // 1 beside plain ground at level 0 stays a step.
          const bool ok = la == lb || (std::abs(la - lb) == 1 && ramps_[tile[a]] && ramps_[tile[b]]);
          if (!ok) return;
          const int ra = find(a);
          const int rb = find(b);
          if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
        };
        // Only tiles sharing an edge are linked; diagonal ones join solely through a tile between
        // them.
        link(0, 1);
        link(2, 3);
        link(0, 2);
        link(1, 3);
        for (int root = 0; root < 4; ++root) {
          double sum = 0;
          int n = 0;
          for (int k = 0; k < 4; ++k) {
            if (tile[k] >= 0 && find(k) == root) {
              sum += levels_[tile[k]];
              ++n;
            }
          }
          if (n < 2) continue;
          // Joined tiles share their mean level: two at 0 and two at 1 all get 0.5 here, which
          // forms the slope.
          const double mean = sum / n;
          for (int k = 0; k < 4; ++k)
            if (tile[k] >= 0 && find(k) == root) rampCorners_[tile[k] * 4 + (3 - k)] = mean;
        }
      }
    }
  }
  built_ = true;
}

double TerrainHeight::cornerLevel(int x, int y, int cx, int cy) const {
  ensureBuilt();
  if (rampCorners_.empty()) return levelAt(x, y);
  const int i = clampY(y) * width_ + clampX(x);
  return rampCorners_[i * 4 + 2 * (cy ? 1 : 0) + (cx ? 1 : 0)];
}

double TerrainHeight::smoothAt(double px, double py) const {
  ensureBuilt();
  const int cw = width_ + 1;
  double tx = std::clamp(px / TILE_PX, 0.0, static_cast<double>(width_));
  double ty = std::clamp(py / TILE_PX, 0.0, static_cast<double>(height_));
  // Infinities are already clamped, but NaN passes through std::clamp and would make the cast to
  // int undefined.
  if (!std::isfinite(tx)) tx = 0;
  if (!std::isfinite(ty)) ty = 0;
  // On the far edge tx equals width_, so the last tile is used with fx = 1 and the read at x0 + 1
  // stays inside the grid.
  const int x0 = std::min(width_ - 1, static_cast<int>(std::floor(tx)));
  const int y0 = std::min(height_ - 1, static_cast<int>(std::floor(ty)));
  const double fx = tx - x0;
  const double fy = ty - y0;
  const double a = smooth_[y0 * cw + x0];
  const double b = smooth_[y0 * cw + x0 + 1];
  const double c = smooth_[(y0 + 1) * cw + x0];
  const double d = smooth_[(y0 + 1) * cw + x0 + 1];
  const double top = a + (b - a) * fx;
  const double bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

// A flat map returns 0 everywhere, although smooth_ would still hold noise for it.
double TerrainHeight::heightAt(double px, double py) const {
  if (isFlat()) return 0;
  ensureBuilt();
  // The small margin keeps the floor on the last tile, since rampCorners_ is indexed directly
  // without a clamp.
  double tx = std::clamp(px / TILE_PX, 0.0, static_cast<double>(width_) - 1e-9);
  double ty = std::clamp(py / TILE_PX, 0.0, static_cast<double>(height_) - 1e-9);
  if (!std::isfinite(tx)) tx = 0;
  if (!std::isfinite(ty)) ty = 0;
  const int x = static_cast<int>(std::floor(tx));
  const int y = static_cast<int>(std::floor(ty));
  double level;
  if (!rampCorners_.empty()) {
    const double fx = tx - x;
    const double fy = ty - y;
    const double* c = &rampCorners_[(y * width_ + x) * 4];
    const double top = c[0] + (c[1] - c[0]) * fx;
    const double bottom = c[2] + (c[3] - c[2]) * fx;
    level = top + (bottom - top) * fy;
  } else {
    // Without ramp corners the level is constant over the tile, so the height jumps by 32 pixels
    // per level at a cliff edge.
    level = levelAt(x, y);
  }
  return level * TILE_PX + smoothAt(px, py);
}

double TerrainHeight::tileCornerHeight(int x, int y, int cx, int cy) const {
  ensureBuilt();
  const int tx = clampX(x);
  const int ty = clampY(y);
  const int cxx = tx + (cx ? 1 : 0);
  const int cyy = ty + (cy ? 1 : 0);
  return cornerLevel(tx, ty, cx, cy) * TILE_PX + smooth_[cyy * (width_ + 1) + cxx];
}

// Takes the slope from heights half a tile to either side and returns a unit vector; level ground
// gives (0, 0, 1).
void TerrainHeight::normalAt(double px, double py, double out[3]) const {
  const double half = TILE_PX / 2;
  double gx = (heightAt(px + half, py) - heightAt(px - half, py)) / (2 * half);
  double gy = (heightAt(px, py + half) - heightAt(px, py - half)) / (2 * half);
  const double len = std::sqrt(gx * gx + gy * gy);
  // Caps the slope at 45 degrees. A cliff of two levels would otherwise give 64 / 32 = 2.
  if (len > 1) {
    gx /= len;
    gy /= len;
  }
  const double n = std::sqrt(gx * gx + gy * gy + 1);
  out[0] = -gx / n;
  out[1] = -gy / n;
  out[2] = 1 / n;
}

std::vector<std::uint8_t> TerrainHeight::levelTextureData() const {
  if (levels_.empty()) return std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * height_, 0);
  return levels_;
}

std::vector<float> TerrainHeight::smoothTextureData() const {
  ensureBuilt();
  return std::vector<float>(smooth_.begin(), smooth_.end());
}

std::vector<float> TerrainHeight::cornerHeightData() const {
  ensureBuilt();
  const int cw = width_ + 1;
  const int ch = height_ + 1;
  std::vector<float> out(static_cast<std::size_t>(cw) * ch, 0);
  if (isFlat()) return out;
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      // The last column and row have no tile of their own, so they use the edge tile's far corner:
      // cx = width_ gives tx = width_ - 1 and a corner offset of 1.
      const int tx = std::min(cx, width_ - 1);
      const int ty = std::min(cy, height_ - 1);
      out[cy * cw + cx] = static_cast<float>(tileCornerHeight(tx, ty, cx - tx, cy - ty));
    }
  }
  return out;
}

}  // namespace korvath::sim
