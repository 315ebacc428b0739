// Component records and their type catalogue.
//
// A component is a plain record of data stored on an entity under its name ("position",
// "health", ...). Each concrete record is a struct deriving from ComponentOf<Self, type>, which
// gives it its constant name and its dense type number. The numbers index the world's per-type
// tables and never appear in saved data, which always uses the names.
//
// The catalogue is fixed here so that every build gives every name the same number. Two names
// ("triggerState", "researchQueue") are reserved for records defined by higher folders; those
// folders attach their factories with registerComponentFactory().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace korvath::sim {

// X(TypeName, "name") for every record defined in components.h, in catalogue order.
#define KORVATH_CORE_COMPONENTS(X)        \
  X(Position, "position")                 \
  X(Owner, "owner")                       \
  X(UnitType, "unitType")                 \
  X(BuildingType, "buildingType")         \
  X(Building, "building")                 \
  X(Health, "health")                     \
  X(Movement, "movement")                 \
  X(Combat, "combat")                     \
  X(Selectable, "selectable")             \
  X(Flying, "flying")                     \
  X(Naval, "naval")                       \
  X(FogRevealer, "fogRevealer")           \
  X(Gatherer, "gatherer")                 \
  X(Builder, "builder")                   \
  X(ProductionQueue, "productionQueue")   \
  X(ResourceDrop, "resourceDrop")         \
  X(Trader, "trader")                     \
  X(IncomeGenerator, "incomeGenerator")   \
  X(Quarry, "quarry")                     \
  X(LumberGrove, "lumberGrove")           \
  X(OilRig, "oilRig")                     \
  X(Garrison, "garrison")                 \
  X(Transport, "transport")               \
  X(CorpseCarrier, "corpseCarrier")       \
  X(TunnelEndpoint, "tunnelEndpoint")     \
  X(ScrapNode, "scrapNode")               \
  X(ScrapSpawner, "scrapSpawner")         \
  X(Mercenary, "mercenary")               \
  X(ShopStock, "shopStock")               \
  X(SensorTower, "sensorTower")           \
  X(SubDetector, "subDetector")           \
  X(Spellcaster, "spellcaster")           \
  X(SpellCooldown, "spellCooldown")       \
  X(Buff, "buff")                         \
  X(Aura, "aura")                         \
  X(Stunned, "stunned")                   \
  X(Silenced, "silenced")                 \
  X(Invulnerable, "invulnerable")         \
  X(Revealed, "revealed")                 \
  X(Invisible, "invisible")               \
  X(Polymorphed, "polymorphed")           \
  X(Knockback, "knockback")               \
  X(Casting, "casting")                   \
  X(PendingSpellCast, "pendingSpellCast") \
  X(Charging, "charging")                 \
  X(Projectile, "projectile")             \
  X(ConeAttack, "coneAttack")             \
  X(BreathAttack, "breathAttack")         \
  X(BombingRun, "bombingRun")             \
  X(ElementalStatus, "elementalStatus")   \
  X(BuildingFreeze, "buildingFreeze")     \
  X(FortressCombat, "fortressCombat")     \
  X(Trample, "trample")                   \
  X(Hopper, "hopper")                     \
  X(Stealth, "stealth")                   \
  X(DirectControl, "directControl")       \
  X(Hero, "hero")                         \
  X(HeroResource, "heroResource")         \
  X(Experience, "experience")             \
  X(KillCount, "killCount")               \
  X(Inventory, "inventory")               \
  X(Equipment, "equipment")               \
  X(GroundItem, "groundItem")             \
  X(Ghost, "ghost")                       \
  X(HeroCorpse, "heroCorpse")             \
  X(ObeliskAspect, "obeliskAspect")       \
  X(Creep, "creep")                       \
  X(CreepSpawner, "creepSpawner")         \
  X(Critter, "critter")                   \
  X(Corpse, "corpse")                     \
  X(Rubble, "rubble")                     \
  X(MagicPool, "magicPool")               \
  X(Door, "door")                         \
  X(Doodad, "doodad")                     \
  X(Breakable, "breakable")               \
  X(Summoned, "summoned")                 \
  X(SummonLifetime, "summonLifetime")     \
  X(Authored, "authored")

// Names whose records are defined by higher folders (they attach their factories).
#define KORVATH_RESERVED_COMPONENTS(X) \
  X(TriggerState, "triggerState")      \
  X(ResearchQueue, "researchQueue")

#define KORVATH_COMPONENT_CATALOGUE(X) \
  KORVATH_CORE_COMPONENTS(X)           \
  KORVATH_RESERVED_COMPONENTS(X)

enum class ComponentType : std::uint16_t {
#define KORVATH_X(T, N) T,
  KORVATH_COMPONENT_CATALOGUE(KORVATH_X)
#undef KORVATH_X
};

inline constexpr std::size_t COMPONENT_TYPE_COUNT = 0
#define KORVATH_X(T, N) +1
    KORVATH_COMPONENT_CATALOGUE(KORVATH_X)
#undef KORVATH_X
    ;

inline constexpr std::array<std::string_view, COMPONENT_TYPE_COUNT> COMPONENT_NAMES = {
#define KORVATH_X(T, N) std::string_view(N),
    KORVATH_COMPONENT_CATALOGUE(KORVATH_X)
#undef KORVATH_X
};

constexpr std::string_view componentName(ComponentType t) { return COMPONENT_NAMES[static_cast<std::size_t>(t)]; }

// The type of a component name; std::nullopt for a name outside the catalogue.
std::optional<ComponentType> findComponentType(std::string_view name);

struct Component {
  virtual ~Component() = default;
  virtual ComponentType type() const = 0;
  // A copy of this record (save, state transfer, templates).
  virtual std::unique_ptr<Component> clone() const = 0;
  std::string_view name() const { return componentName(type()); }
};

template <class Self, ComponentType T>
struct ComponentOf : Component {
  static constexpr ComponentType TYPE = T;
  static constexpr std::string_view NAME = COMPONENT_NAMES[static_cast<std::size_t>(T)];
  ComponentType type() const final { return T; }
  std::unique_ptr<Component> clone() const final { return std::make_unique<Self>(static_cast<const Self&>(*this)); }
};

// Factories: a default-constructed record for a name (serialization, triggers, map overrides
// fill its fields afterwards).
using ComponentFactory = std::unique_ptr<Component> (*)();

// Attaches the factory of a reserved catalogue entry; replaces any earlier one.
void registerComponentFactory(ComponentType type, ComponentFactory factory);
// The factory for a type, or null when no record type is attached to it.
ComponentFactory componentFactory(ComponentType type);
// A new default record of the named type; null for an unknown name or an unattached type.
std::unique_ptr<Component> createComponent(std::string_view name);

}  // namespace korvath::sim
