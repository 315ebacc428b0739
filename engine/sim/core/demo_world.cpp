/*
 * Builds a seeded field of moving entities, advances it tick by tick and condenses its state into
 * a 32-bit hash. Building resets the ids and seeds the match's generator before drawing each
 * entity's place, speed and direction; the mover system then keeps drawing from that same
 * generator. The number and order of draws are therefore part of the result, and the hash ends
 * with the generator's state to expose differences in them.
 */
#include "sim/core/demo_world.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "sim/core/components.h"
#include "sim/core/match_context.h"

namespace korvath::sim {
namespace {

constexpr double TILE = 32;
constexpr std::int32_t TURN_ODDS = 40;  // one turn in 40 ticks on average

struct Fnv {
  std::uint32_t h = 0x811c9dc5u;
  void byte(std::uint8_t b) {
    h ^= b;
    h *= 0x01000193u;
  }
  void u32(std::uint32_t v) {
    // Shifts take the low byte first, so the hash does not depend on the host's byte order.
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
  }
};

Direction randomDirection(GameRandom& r) { return static_cast<Direction>(r.nextInt(0, DIRECTION_COUNT - 1)); }

}  // namespace

void DemoMoverSystem::update(double dt) {
  ++tick_;
  MatchContext& ctx = world->context();
  GameRandom& random = ctx.gameRandom;
  EventBus& bus = ctx.eventBus();
  // The limit is the origin of the last tile: a width of 24 gives 23 * 32 = 736, which floors back
  // to column 23.
  const double maxX = (width_ - 1) * TILE;
  const double maxY = (height_ - 1) * TILE;
  for (Entity* e : world->cached<Movement>()) {
    auto* pos = e->get<Position>();
    auto* mov = e->get<Movement>();
    if (!pos) continue;
    const GridStep step = directionVector(mov->direction);
    const double px = pos->pixelX + step.x * mov->speed * TILE * dt;
    const double py = pos->pixelY + step.y * mov->speed * TILE * dt;
    // Tested before clamping, which would hide the overshoot; landing exactly on a border is not a
    // hit.
    const bool hitEdge = px < 0 || py < 0 || px > maxX || py > maxY;
    pos->pixelX = std::fmin(std::fmax(px, 0.0), maxX);
    pos->pixelY = std::fmin(std::fmax(py, 0.0), maxY);
    pos->gridX = static_cast<int>(std::floor(pos->pixelX / TILE));
    pos->gridY = static_cast<int>(std::floor(pos->pixelY / TILE));
    // At an edge the short circuit skips the odds draw, so swapping the operands would change the
    // random sequence. The new direction may point outward again; the entity then stays clamped
    // and turns again next tick.
    if (hitEdge || random.nextInt(1, TURN_ODDS) == 1) {
      mov->direction = randomDirection(random);
      bus.emit("demo-turned",
               {{"entityId", e->id()}, {"direction", static_cast<int>(mov->direction)}, {"tick", tick_}});
    }
  }
}

void buildDemoWorld(World& world, const DemoConfig& c) {
  // Both checks come before the context or world is touched, so a rejected config changes neither.
  if (c.entities < 1 || c.entities > DEMO_MAX_ENTITIES)
    throw std::invalid_argument("demo: entities must be between 1 and " + std::to_string(DEMO_MAX_ENTITIES));
  if (c.fieldWidth < 1 || c.fieldWidth > DEMO_MAX_FIELD || c.fieldHeight < 1 || c.fieldHeight > DEMO_MAX_FIELD)
    throw std::invalid_argument("demo: the field must be between 1 and " + std::to_string(DEMO_MAX_FIELD) + " tiles a side");
  MatchContext& ctx = world.context();
  ctx.resetEntityIds();
  ctx.gameRandom.seed(c.seed);
  static const char* const RACES[] = {"dwarf", "goblin"};
  for (int i = 0; i < c.entities; ++i) {
    Entity& e = world.createEntity();
    // One draw per statement: argument evaluation order differs between compilers.
    const int x = ctx.gameRandom.nextInt(0, c.fieldWidth - 1);
    const int y = ctx.gameRandom.nextInt(0, c.fieldHeight - 1);
    e.add<Position>(x, y);
    // The draw of 0 to 4 gives speeds from 1.5 to 3.5 in steps of 0.5.
    auto& m = e.add<Movement>(1.5 + ctx.gameRandom.nextInt(0, 4) * 0.5);
    m.direction = randomDirection(ctx.gameRandom);
    m.state = "moving";
    e.add<Owner>(i % 2, RACES[i % 2]);
  }
  world.emplaceSystem<DemoMoverSystem>(1, c.fieldWidth, c.fieldHeight);
}

std::uint32_t demoStateHash(const World& world) {
  Fnv f;
  for (const Entity* e : world.getAllEntities()) {
    f.u32(static_cast<std::uint32_t>(e->id()));
    if (const auto* p = e->get<Position>()) {
      f.u32(static_cast<std::uint32_t>(p->gridX));
      f.u32(static_cast<std::uint32_t>(p->gridY));
      f.f64(p->pixelX);
      f.f64(p->pixelY);
    }
    if (const auto* m = e->get<Movement>()) f.u32(static_cast<std::uint32_t>(m->direction));
  }
  f.u32(static_cast<std::uint32_t>(world.context().gameRandom.getState()));
  return f.h;
}

std::string hashHex(std::uint32_t h) {
  static const char* const DIGITS = "0123456789abcdef";
  std::string s(8, '0');
  // Fills from the last digit back, since the lowest four bits come off first.
  for (int i = 7; i >= 0; --i, h >>= 4) s[static_cast<std::size_t>(i)] = DIGITS[h & 0xF];
  return s;
}

}  // namespace korvath::sim
