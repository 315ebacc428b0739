// Entity: an id plus an insertion-ordered set of named component records.
//
// Components are owned by the entity. Adding a record of a name the entity already carries
// replaces the record in place (its position in the order stays). While the entity belongs to a
// world, every first add and every removal of a name is reported to the world's index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/core/component.h"
#include "sim/core/entity_id.h"

namespace korvath::sim {

class World;

struct ComponentSlot {
  ComponentType type;
  std::unique_ptr<Component> record;
};

static_assert(COMPONENT_TYPE_COUNT < 0xFF, "slot indices are bytes");

class Entity {
 public:
  explicit Entity(EntityId id) : id_(id) {}
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  EntityId id() const { return id_; }
  // The owning world; null once the entity is destroyed or while detached.
  World* world() const { return world_; }

  // Stores the record under its name, replacing any record of that name. Returns the entity.
  Entity& addComponent(std::unique_ptr<Component> record);
  template <class T, class = std::enable_if_t<std::is_base_of_v<Component, T>>>
  Entity& addComponent(T record) {
    return addComponent(std::unique_ptr<Component>(std::make_unique<T>(std::move(record))));
  }
  // Constructs a record in place and returns it.
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto record = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *record;
    addComponent(std::unique_ptr<Component>(std::move(record)));
    return ref;
  }

  Component* getComponent(ComponentType type) const {
    const std::uint8_t slot = slotOf_[static_cast<std::size_t>(type)];
    return slot == NO_SLOT ? nullptr : components_[slot].record.get();
  }
  Component* getComponent(std::string_view name) const;
  template <class T>
  T* get() const {
    return static_cast<T*>(getComponent(T::TYPE));
  }

  bool hasComponent(ComponentType type) const { return slotOf_[static_cast<std::size_t>(type)] != NO_SLOT; }
  bool hasComponent(std::string_view name) const;
  template <class T>
  bool has() const {
    return hasComponent(T::TYPE);
  }

  // Does nothing when absent.
  void removeComponent(ComponentType type);
  void removeComponent(std::string_view name);
  template <class T>
  void remove() {
    removeComponent(T::TYPE);
  }

  // Names in the order they were first added.
  std::vector<std::string_view> getComponentNames() const;
  const std::vector<ComponentSlot>& getAllComponents() const { return components_; }

 private:
  friend class World;
  EntityId id_;
  World* world_ = nullptr;
  std::vector<ComponentSlot> components_;
  // Position of each type's record in components_, NO_SLOT when absent: a lookup is one load.
  static constexpr std::uint8_t NO_SLOT = 0xFF;
  std::array<std::uint8_t, COMPONENT_TYPE_COUNT> slotOf_ = filledSlots();
  static constexpr std::array<std::uint8_t, COMPONENT_TYPE_COUNT> filledSlots() {
    std::array<std::uint8_t, COMPONENT_TYPE_COUNT> a{};
    for (auto& v : a) v = NO_SLOT;
    return a;
  }
  void reindexSlots();
};

}  // namespace korvath::sim
