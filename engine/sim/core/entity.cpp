/*
 * Keeps an entity's component records in a vector in insertion order, beside a table that maps
 * each component type to its vector position. Adding a new type and removing one update both
 * structures first and then tell the world, if there is one. The overloads taking text resolve the
 * name to a type and then use the same path.
 */
#include "sim/core/entity.h"

#include "sim/core/world.h"

namespace korvath::sim {

Entity& Entity::addComponent(std::unique_ptr<Component> record) {
  if (!record) return *this;
  const ComponentType type = record->type();
  const std::uint8_t slot = slotOf_[static_cast<std::size_t>(type)];
  if (slot != NO_SLOT) {
    // The old record is destroyed here, so pointers to it dangle; the world isn't told.
    components_[slot].record = std::move(record);  // same name: replaced in place, index untouched
    return *this;
  }
  slotOf_[static_cast<std::size_t>(type)] = static_cast<std::uint8_t>(components_.size());
  components_.push_back(ComponentSlot{type, std::move(record)});
  if (world_) world_->onComponentAdded(*this, type);
  return *this;
}

void Entity::reindexSlots() {
  for (auto& v : slotOf_) v = NO_SLOT;
  for (std::size_t i = 0; i < components_.size(); ++i)
    slotOf_[static_cast<std::size_t>(components_[i].type)] = static_cast<std::uint8_t>(i);
}

Component* Entity::getComponent(std::string_view name) const {
  auto type = findComponentType(name);
  return type ? getComponent(*type) : nullptr;
}

bool Entity::hasComponent(std::string_view name) const {
  auto type = findComponentType(name);
  return type && hasComponent(*type);
}

void Entity::removeComponent(ComponentType type) {
  const std::uint8_t slot = slotOf_[static_cast<std::size_t>(type)];
  if (slot == NO_SLOT) return;
  components_.erase(components_.begin() + slot);
  // Erasing shifts later records down: removing slot 1 of three moves slot 2 to 1. The table is
  // rebuilt before the world call, so lookups made there are right.
  reindexSlots();
  if (world_) world_->onComponentRemoved(*this, type);
}

void Entity::removeComponent(std::string_view name) {
  if (auto type = findComponentType(name)) removeComponent(*type);
}

std::vector<std::string_view> Entity::getComponentNames() const {
  std::vector<std::string_view> names;
  names.reserve(components_.size());
  for (const auto& slot : components_) names.push_back(componentName(slot.type));
  return names;
}

}  // namespace korvath::sim
