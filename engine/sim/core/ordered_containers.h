// Insertion-ordered map and set for simulation state.
//
// Simulation code walks its maps and sets, and the walk order is part of determinism, so every
// map and set in a component or player record keeps the order in which keys were first added.
// Both containers are flat vectors with linear lookup: they hold a handful of entries (resists,
// cooldowns, upgrades), where a scan beats hashing and keeps the memory layout simple.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace korvath::sim {

template <class K, class V>
class OrderedMap {
 public:
  using Entry = std::pair<K, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> init) {
    for (const auto& e : init) set(e.first, e.second);
  }

  template <class Q>
  V* find(const Q& key) {
    for (auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  template <class Q>
  const V* find(const Q& key) const {
    for (const auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  template <class Q>
  bool contains(const Q& key) const {
    return find(key) != nullptr;
  }
  // The value of `key`, or `fallback` when absent.
  template <class Q>
  V get(const Q& key, V fallback) const {
    const V* v = find(key);
    return v ? *v : fallback;
  }
  // Sets the value; a new key goes to the end, an existing key keeps its place.
  V& set(const K& key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }
  // The value of `key`, added with a value-initialised V when absent.
  V& operator[](const K& key) {
    if (V* v = find(key)) return *v;
    entries_.emplace_back(key, V{});
    return entries_.back().second;
  }
  template <class Q>
  bool erase(const Q& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  iterator erase(iterator it) { return entries_.erase(it); }
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool operator==(const OrderedMap& o) const { return entries_ == o.entries_; }

 private:
  std::vector<Entry> entries_;
};

template <class T>
class OrderedSet {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  OrderedSet() = default;
  OrderedSet(std::initializer_list<T> init) {
    for (const auto& v : init) insert(v);
  }

  template <class Q>
  bool contains(const Q& v) const {
    return std::find(items_.begin(), items_.end(), v) != items_.end();
  }
  // Adds `v` at the end unless present; returns whether it was added.
  bool insert(const T& v) {
    if (contains(v)) return false;
    items_.push_back(v);
    return true;
  }
  template <class Q>
  bool erase(const Q& v) {
    auto it = std::find(items_.begin(), items_.end(), v);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const std::vector<T>& items() const { return items_; }
  bool operator==(const OrderedSet& o) const { return items_ == o.items_; }

 private:
  std::vector<T> items_;
};

}  // namespace korvath::sim
