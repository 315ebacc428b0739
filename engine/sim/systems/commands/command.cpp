#include "sim/systems/commands/command.h"

#include <algorithm>
#include <array>

namespace korvath::sim {
namespace {

constexpr std::array<std::string_view, COMMAND_TYPE_COUNT> COMMAND_TYPE_NAMES = {
#define KORVATH_COMMAND_NAME(name, text) text,
    KORVATH_COMMAND_TYPES(KORVATH_COMMAND_NAME)
#undef KORVATH_COMMAND_NAME
};

}  // namespace

std::string_view commandTypeName(CommandType type) {
  const auto i = static_cast<std::size_t>(type);
  return i < COMMAND_TYPE_NAMES.size() ? COMMAND_TYPE_NAMES[i] : std::string_view{};
}

std::optional<CommandType> parseCommandType(std::string_view name) {
  for (std::size_t i = 0; i < COMMAND_TYPE_NAMES.size(); ++i) {
    if (COMMAND_TYPE_NAMES[i] == name) return static_cast<CommandType>(i);
  }
  return std::nullopt;
}

CommandLimits commandLimitsFor(int mapWidth, int mapHeight, std::size_t entityCount) {
  return CommandLimits{mapWidth, mapHeight, std::min(entityCount, MAX_COMMAND_ENTITY_IDS)};
}

DecodedCommand decodeCommand(const nlohmann::json& input, const CommandLimits& limits) {
  (void)input;
  (void)limits;
  return DecodedCommand{std::nullopt, "command decoding is not available yet"};
}

nlohmann::json encodeCommand(const Command& command) {
  nlohmann::json out = nlohmann::json::object();
  out["type"] = std::string(commandTypeName(command.type));
  if (command.playerId) out["playerId"] = *command.playerId;
  return out;
}

}  // namespace korvath::sim
