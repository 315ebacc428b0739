#include "sim/core/entity.h"

#include "sim/core/world.h"

namespace korvath::sim {

Entity& Entity::addComponent(std::unique_ptr<Component> record) {
  if (!record) return *this;
  const ComponentType type = record->type();
  for (auto& slot : components_) {
    if (slot.type == type) {
      slot.record = std::move(record);  // same name: replaced in place, index untouched
      return *this;
    }
  }
  components_.push_back(ComponentSlot{type, std::move(record)});
  mask_.set(static_cast<std::size_t>(type));
  if (world_) world_->onComponentAdded(*this, type);
  return *this;
}

Component* Entity::getComponent(ComponentType type) const {
  if (!hasComponent(type)) return nullptr;
  for (const auto& slot : components_)
    if (slot.type == type) return slot.record.get();
  return nullptr;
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
  if (!hasComponent(type)) return;
  for (auto it = components_.begin(); it != components_.end(); ++it) {
    if (it->type == type) {
      components_.erase(it);
      break;
    }
  }
  mask_.reset(static_cast<std::size_t>(type));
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
