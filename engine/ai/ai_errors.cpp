/*
 * Converts failed-order records to and from JSON and keeps what one computer player learns from
 * them. Errors enter through record, which stores them with their think count and feeds the
 * blacklist and the failed-build list; the query methods read those lists back. Recording, the
 * cooldown test and the clean-up all compare think counts, so callers must pass them the same
 * running count.
 */
#include "ai/ai_errors.h"

#include <algorithm>

namespace korvath::ai {
namespace {

bool containsPoint(const std::vector<sim::GridPoint>& v, int x, int y) {
  return std::find(v.begin(), v.end(), sim::GridPoint{x, y}) != v.end();
}

// Gives a whole number from -1000000 to 1000000, or none when j is no object, the key is missing
// or the value is a float such as 3.0. The range is checked on 64 bits, before the cast to int
// could lose digits.
std::optional<int> wholeOf(const nlohmann::json& j, const char* key) {
  const auto it = j.is_object() ? j.find(key) : j.end();
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < -1000000 || v > 1000000) return std::nullopt;
  return static_cast<int>(v);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

nlohmann::json AIOrderError::toJson() const {
  nlohmann::json list = nlohmann::json::array();
  for (const AIErrorSuggestion& s : suggestions) list.push_back({{"action", s.action}, {"details", s.details}});
  return {{"playerId", playerId}, {"commandType", commandType}, {"reason", reason},   {"message", message},
          {"context", context},   {"suggestions", list},        {"tick", tick}};
}

// The player id, command type and reason are required. Other fields keep their defaults when
// missing or of the wrong type, so a bad message does not cost the whole record.
std::optional<AIOrderError> AIOrderError::fromJson(const nlohmann::json& p) {
  if (!p.is_object()) return std::nullopt;
  const auto pid = wholeOf(p, "playerId");
  const auto type = p.find("commandType");
  const auto reason = p.find("reason");
  if (!pid || type == p.end() || !type->is_string() || reason == p.end() || !reason->is_string()) return std::nullopt;
  AIOrderError e;
  e.playerId = *pid;
  e.commandType = type->get<std::string>();
  e.reason = reason->get<std::string>();
  if (auto m = p.find("message"); m != p.end() && m->is_string()) e.message = m->get<std::string>();
  if (auto c = p.find("context"); c != p.end() && c->is_object()) e.context = *c;
  if (auto s = p.find("suggestions"); s != p.end() && s->is_array())
    for (const auto& item : *s) {
      const auto a = item.is_object() ? item.find("action") : item.end();
      if (a == item.end() || !a->is_string()) continue;
      AIErrorSuggestion sug{a->get<std::string>()};
      if (auto d = item.find("details"); d != item.end()) sug.details = *d;
      e.suggestions.push_back(std::move(sug));
    }
  if (auto t = p.find("tick"); t != p.end() && t->is_number_integer()) e.tick = t->get<std::int64_t>();
  return e;
}

void AIErrorTracker::record(const AIOrderError& error, ThinkCount now) {
  recent_.emplace_back(error, now);
  while (recent_.size() > MAX_RECENT_ERRORS) recent_.pop_front();
  if (error.commandType == "gather" && error.reason == "no-path") {
    const auto x = wholeOf(error.context, "targetX"), y = wholeOf(error.context, "targetY");
    if (x && y) blacklist(*x, *y);
  }
  if (error.commandType == "build" &&
      (error.reason == "no-clear-area" || error.reason == "no-coastline" || error.reason == "no-water")) {
    const auto it = error.context.find("buildingTypeId");
    if (it != error.context.end() && it->is_string()) markBuildFailed(it->get<std::string>(), now);
  }
}

bool AIErrorTracker::isBlacklisted(int x, int y) const { return containsPoint(blacklist_, x, y); }

void AIErrorTracker::blacklist(int x, int y) {
  if (!isBlacklisted(x, y)) blacklist_.push_back({x, y});
}

// Holds one entry per type: a repeated failure moves its time forward, which restarts the
// cooldown.
void AIErrorTracker::markBuildFailed(std::string_view type, ThinkCount now) {
  for (auto& [id, at] : failedBuilds_)
    if (id == type) {
      at = now;
      return;
    }
  failedBuilds_.emplace_back(std::string(type), now);
}

// A failure at think 100 blocks the type through think 499 and frees it at 500. A type without a
// recorded failure is not blocked.
bool AIErrorTracker::isBuildOnCooldown(std::string_view type, ThinkCount now) const {
  for (const auto& [id, at] : failedBuilds_)
    if (id == type) return now - at < BUILD_RETRY_COOLDOWN;
  return false;
}

void AIErrorTracker::markUnreachable(int x, int y) {
  if (!isUnreachable(x, y)) unreachable_.push_back({x, y});
}

bool AIErrorTracker::isUnreachable(int x, int y) const { return containsPoint(unreachable_, x, y); }

// Empties the blacklist whatever its age, while failed builds and unreachable positions stay.
// Errors are appended in time order, so popping from the front can stop at the first one young
// enough.
void AIErrorTracker::clearBlacklistAndErrorsOlderThan(ThinkCount now, ThinkCount age) {
  blacklist_.clear();
  while (!recent_.empty() && now - recent_.front().second > age) recent_.pop_front();
}

std::string AIErrorTracker::summary() const {
  if (recent_.empty()) return {};
  std::string out = "Previous command errors:";
  // With eight errors stored, first is 3 and entries 3 to 7 are listed, oldest first.
  const std::size_t first = recent_.size() > ERROR_SUMMARY_LINES ? recent_.size() - ERROR_SUMMARY_LINES : 0;
  for (std::size_t i = first; i < recent_.size(); ++i) {
    const AIOrderError& e = recent_[i].first;
    out += "\n- " + upper(e.commandType) + " failed: " + e.message;
    if (!e.suggestions.empty()) {
      out += " (suggestions: ";
      for (std::size_t k = 0; k < e.suggestions.size(); ++k) {
        // Works on a copy, so the stored action keeps its hyphens while "use-naval-route" reads
        // "use naval route" in the text.
        std::string action = e.suggestions[k].action;
        std::replace(action.begin(), action.end(), '-', ' ');
        out += (k ? ", " : "") + action;
      }
      out += ")";
    }
  }
  return out;
}

}  // namespace korvath::ai
