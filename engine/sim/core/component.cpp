/*
 * Turns component names into types and types into fresh records. createComponent finds the name
 * through a sorted index, then calls the factory stored under that type. Both tables are built on
 * first use, so a factory can be registered even while other static objects are still being
 * initialised.
 */
#include "sim/core/component.h"

#include <algorithm>

#include "sim/core/components.h"

namespace korvath::sim {
namespace {

template <class T>
std::unique_ptr<Component> make() {
  return std::make_unique<T>();
}

struct FactoryTable {
  std::array<ComponentFactory, COMPONENT_TYPE_COUNT> factories{};
  FactoryTable() {
    // Reserved entries stay empty until their owner attaches a factory.
#define KORVATH_X(T, N) factories[static_cast<std::size_t>(ComponentType::T)] = &make<T>;
    KORVATH_CORE_COMPONENTS(KORVATH_X)
#undef KORVATH_X
  }
};

// Type numbers sorted by name, which leaves COMPONENT_NAMES itself in catalogue order. For
// example, order[0] is 34, the number of "aura".
struct NameIndex {
  std::array<std::size_t, COMPONENT_TYPE_COUNT> order{};
  NameIndex() {
    for (std::size_t i = 0; i < COMPONENT_TYPE_COUNT; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [](std::size_t a, std::size_t b) { return COMPONENT_NAMES[a] < COMPONENT_NAMES[b]; });
  }
};

FactoryTable& table() {
  static FactoryTable t;
  return t;
}

}  // namespace

std::optional<ComponentType> findComponentType(std::string_view name) {
  static const NameIndex index;
  auto it = std::lower_bound(index.order.begin(), index.order.end(), name,
                             [](std::size_t i, std::string_view n) { return COMPONENT_NAMES[i] < n; });
  // lower_bound gives the first name not less than the one asked for, so an unknown name can land
  // on a neighbour and has to be compared.
  if (it == index.order.end() || COMPONENT_NAMES[*it] != name) return std::nullopt;
  return static_cast<ComponentType>(*it);
}

void registerComponentFactory(ComponentType type, ComponentFactory factory) {
  table().factories[static_cast<std::size_t>(type)] = factory;
}

ComponentFactory componentFactory(ComponentType type) { return table().factories[static_cast<std::size_t>(type)]; }

std::unique_ptr<Component> createComponent(std::string_view name) {
  auto t = findComponentType(name);
  if (!t) return nullptr;
  ComponentFactory f = componentFactory(*t);
  return f ? f() : nullptr;
}

}  // namespace korvath::sim
