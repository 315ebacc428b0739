// The world state hash: one 32-bit FNV-1a digest of everything the simulation keeps, equal on
// every build for equal states and different, in practice, for any difference in any field.
//
// What it digests, in this order:
// 1. the tag 0x53544154, the world's tick count and the random generator's state;
// 2. the tag 0x504c4159 and the players in ascending id: id, race, team, alive, controlling
//    player, resources, gathered totals, population, maximum population, computer flag,
//    upgrades (in insertion order), gather and build multipliers, arcane, warp target, lumber
//    discount, buildable regions and trade rates;
// 3. the tag 0x454e5453 and every entity in ascending id: its id, its number of records, then
//    each record in catalogue order: the record's catalogue number and the values of its fields
//    (component_fields.h) in table order, leaving out fields only the local interface changes;
//    records defined above the core folder count by their presence alone;
// 4. the number of entities.
// Values are digested by kind: null as the byte 0; a boolean as 1 or 2; an integer as 8 bytes of
// two's complement, low byte first; a binary64 number as its 8 bytes of bits, low byte first;
// text as its length (4 bytes) and bytes; a list as its length and its elements; an object as its
// size and each key and value in order.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/player.h"
#include "sim/core/world.h"

namespace korvath::sim {

std::uint32_t worldStateHash(const World& world, const std::vector<Player>& players);

}  // namespace korvath::sim
