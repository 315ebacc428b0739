// `korvath-sim tournament [FILE] [OPTIONS]`: a seeded series of matches between computer players,
// run headlessly. Every seat is a computer player of a given race and difficulty; each match runs
// until it ends or reaches the tick cap. One JSON line per match, in series order, then the summary
// tables. The lines depend only on the series, never on how many matches ran at once, so two runs
// (and the WebAssembly build) print the same bytes.
//
// Natively each match runs in a child process of its own (the engine keeps process-wide state: the
// current match context, the installed definition overrides), up to --jobs at once. The
// WebAssembly build has no processes and plays the matches one after another.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "ai/ai_queries.h"
#include "ai_match.h"
#include "command.h"
#include "map_file.h"
#include "rules/vocabulary.h"
#include "sim/map/map_json.h"
#include "sim/match/game.h"

namespace korvath::tools {
namespace {

using sim::Json;

// At 0.05 seconds of game time per update, 200000 ticks are 10000 seconds, a little under three
// hours, and the default of 30000 is 25 minutes. The error text of --max-ticks spells the number
// out, so it has to change with this constant.
constexpr long MAX_TICK_CAP = 200000;
constexpr long DEFAULT_TICK_CAP = 30000;
// Bounds both a single seed range and the whole plan. The messages in parseSeeds and planSeries
// repeat the number as text.
constexpr long MAX_MATCHES = 100000;
// The ticks at which each seat's workers and military units are counted.
constexpr std::int64_t WORKER_SAMPLE_TICKS[] = {3000, 6000};
// "idle": a seat nobody plays (a human seat without a player), the opponent of timing checks.
constexpr const char* DIFFICULTIES[] = {"idle", "easy", "medium", "hard"};

// The seed a series seed gives its match. The match generator's first draws follow the seed
// closely: from seeds 1, 2, 3, ... they are 0.00006, 0.00013, 0.00019, ..., and the brains draw
// their personalities first, in seat order, so a series of small or consecutive seeds gave seat 0
// the same personality in every match while the later seats' draws spread out. The series seed is
// therefore mixed (a bijection of 32-bit values) before it seeds the match; the line gives both.
std::int32_t matchSeedOf(long seriesSeed) {
  // The arithmetic is unsigned so that it wraps, and a negative seed becomes its 32-bit pattern
  // (-1 is 0xffffffff). Each step can be undone: a right shift xored in, or a product with an odd
  // constant. An even multiplier would let two series seeds collide, and any change here changes
  // every match that a given series plays. Seed 0 stays 0.
  std::uint32_t x = static_cast<std::uint32_t>(seriesSeed);
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return static_cast<std::int32_t>(x);
}

struct Seat {
  std::string race;
  std::string difficulty;
};

// One entry of the plan. Its position in the plan is the match's index in the lines and in the
// progress output; the seed kept here is the series seed, which playMatch mixes itself.
struct PlannedMatch {
  std::string mapPath;
  std::string mapName;
  long seed = 1;
  std::vector<Seat> seats;
};

struct Series {
  std::vector<std::string> maps;
  std::vector<std::string> races;
  // Stored unchecked from the file or the command line; planSeries refuses any other word.
  std::string raceMode = "mirror";  // "mirror", "cycle", "round-robin" or "seats"
  // One entry per line-up, one word per seat. When this is empty planSeries plays medium against
  // medium, and when races is empty it uses "random".
  std::vector<std::vector<std::string>> difficulties;
  std::vector<long> seeds;
  long maxTicks = DEFAULT_TICK_CAP;
  bool bothOrders = false;
  bool watch = false;
  // Zero can't be asked for, since the file and --jobs both start at 1; it only means that neither
  // gave a number.
  long jobs = 0;  // 0: one per core
  bool timing = false;
};

// How long a match took on this machine; never part of the printed lines.
struct Timing {
  // Ticks and wall time are filled for each match that gets started. The three per-tick figures
  // stay zero unless --timing was given, because ticks are not clocked one by one without it.
  std::int64_t ticks = 0;
  double wallSeconds = 0;
  double meanMs = 0, p99Ms = 0, maxMs = 0;
};

struct Played {
  std::string line;
  Timing timing;
};

// ---- reading the series ----------------------------------------------------------------------

bool wholeNumber(const std::string& text, long min, long max, long& out) {
  // The end pointer tells the failures apart: it stays at the start when there are no digits, and
  // stops short of the terminator when something follows them, as in "12x". The out value is
  // written even when the result is false, so callers must test the result first.
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return end && end != text.c_str() && *end == '\0' && out >= min && out <= max;
}

std::vector<std::string> splitOn(const std::string& text, char sep) {
  // Empty pieces are kept: "a,,b" gives three parts and an empty text gives one empty part. The
  // result therefore holds at least one entry, and a stray separator reaches the parsers as an
  // empty name, which they can refuse.
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// Carries a message for the user up to tournamentCommand, which prints it and returns 2. It is not
// a std::exception, so a handler for those won't catch it.
struct Fault {
  std::string text;
};

[[noreturn]] void fault(const std::string& text) { throw Fault{text}; }

// "1-10", "3", "1-4,9": whole numbers and inclusive ranges.
std::vector<long> parseSeeds(const std::string& text, const std::string& what) {
  std::vector<long> seeds;
  for (const std::string& part : splitOn(text, ',')) {
    // The search starts at the second character so that a leading minus is read as a sign. In
    // "-5--2" the dash found is at position 2, giving the range from -5 to -2.
    const std::size_t dash = part.find('-', 1);
    long a = 0, b = 0;
    // A lone seed is treated as a range of one by copying a into b, which lets the checks and the
    // loop below serve both forms.
    const bool ok = dash == std::string::npos
                        ? wholeNumber(part, -2147483648L, 2147483647L, a) && (b = a, true)
                        : wholeNumber(part.substr(0, dash), -2147483648L, 2147483647L, a) &&
                              wholeNumber(part.substr(dash + 1), -2147483648L, 2147483647L, b) && a <= b;
    if (!ok) fault(what + ": \"" + part + "\" is neither a seed nor a range A-B of seeds");
    // The difference is one less than the count: 1-100000 passes with 99999, and 0-100000 is
    // refused. This stops one huge range before it fills memory; the limit on the whole series is
    // applied in planSeries.
    if (b - a >= MAX_MATCHES) fault(what + ": the range " + part + " holds more than 100000 seeds");
    for (long s = a; s <= b; ++s) seeds.push_back(s);
  }
  // Order and duplicates are kept, so "3,3" plans the same match twice, and "cycle" picks races by
  // position in this list.
  return seeds;
}

std::vector<std::string> parseRaces(const std::vector<std::string>& names, const std::string& what) {
  // "all" works only as the sole entry; within a longer list it is refused as an unknown race.
  // "random" is let through below and stays in the plan as it is, to be replaced by the drawn race
  // once a match has run.
  if (names.size() == 1 && names[0] == "all") return {rules::PLAYABLE_RACES.begin(), rules::PLAYABLE_RACES.end()};
  for (const std::string& r : names)
    if (r != "random" && !rules::isPlayableRace(r)) fault(what + ": unknown race \"" + r + "\"");
  if (names.empty()) fault(what + ": names no race");
  return names;
}

std::vector<std::string> parseLineUp(const std::vector<std::string>& seats, const std::string& what) {
  if (seats.size() < 2 || seats.size() > 8) fault(what + ": a match needs 2 to 8 seats");
  for (const std::string& d : seats)
    if (std::find(std::begin(DIFFICULTIES), std::end(DIFFICULTIES), d) == std::end(DIFFICULTIES))
      fault(what + ": unknown difficulty \"" + d + "\" (easy, medium, hard or idle)");
  return seats;
}

std::string folderOf(const std::string& path) {
  // The slash is kept so that a map name can simply be appended: "a/b/series.json" gives "a/b/". A
  // path without a slash gives an empty text, which leaves the map paths relative to the working
  // directory.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The series file: the keys of the options, with map paths relative to the file's folder.
void readSeriesFile(const std::string& path, Series& s) {
  // Each key overwrites its field in s as it is met, and keys left out keep their defaults. An
  // unknown key is a fault, so a misspelt setting can't be passed over silently. Timing has no key
  // and can only be asked for on the command line.
  std::string text, error;
  if (!readMapFile(path, text, error)) fault(error);
  const std::optional<Json> doc = sim::tryParseMapJson(text);
  if (!doc || !doc->is_object()) fault(path + ": not a JSON record");
  const std::string base = folderOf(path);
  // Accepts either one text with commas or a list of texts, so "a,b" and ["a", "b"] mean the same.
  // Texts inside a list are not split again.
  auto strings = [&](const Json& v, const std::string& key) {
    std::vector<std::string> out;
    if (v.is_string()) return splitOn(v.get<std::string>(), ',');
    if (!v.is_array()) fault(key + ": must be a list of texts");
    for (const Json& x : v) {
      if (!x.is_string()) fault(key + ": must be a list of texts");
      out.push_back(x.get<std::string>());
    }
    return out;
  };
  for (const auto& [key, v] : doc->items()) {
    if (key == "maps") {
      s.maps.clear();
      // Absolute paths are kept and the others get the folder of the series file in front. Paths
      // given with --maps skip this and are used as typed.
      for (const std::string& m : strings(v, key)) s.maps.push_back(!m.empty() && m[0] == '/' ? m : base + m);
    } else if (key == "races") {
      s.races = parseRaces(strings(v, key), key);
    } else if (key == "raceMode") {
      if (!v.is_string()) fault(key + ": must be \"mirror\", \"cycle\", \"round-robin\" or \"seats\"");
      s.raceMode = v.get<std::string>();
    } else if (key == "difficulties") {
      if (!v.is_array()) fault(key + ": must be a list of line-ups such as \"hard:easy\"");
      s.difficulties.clear();
      for (std::size_t i = 0; i < v.size(); ++i) {
        // Names the entry in error messages, for example "difficulties[1]" for the second line-up.
        // A line-up may be "hard:easy" or a list of its own, ["hard", "easy"].
        const std::string what = key + "[" + std::to_string(i) + "]";
        s.difficulties.push_back(
            parseLineUp(v[i].is_string() ? splitOn(v[i].get<std::string>(), ':') : strings(v[i], what), what));
      }
    } else if (key == "seeds") {
      if (v.is_string()) {
        s.seeds = parseSeeds(v.get<std::string>(), key);
      } else if (v.is_array()) {
        s.seeds.clear();
        for (const Json& x : v) {
          const auto n = sim::jsonNumber(x);
          if (!n || *n != static_cast<double>(static_cast<long>(*n)) || *n < -2147483648.0 || *n > 2147483647.0)
            fault(key + ": seeds are whole numbers from -2147483648 to 2147483647");
          s.seeds.push_back(static_cast<long>(*n));
        }
      } else {
        fault(key + ": must be a list of seeds or a text such as \"1-10\"");
      }
    } else if (key == "maxTicks" || key == "jobs") {
      const auto n = sim::jsonNumber(v);
      const long max = key == "jobs" ? 256 : MAX_TICK_CAP;
      if (!n || *n != static_cast<double>(static_cast<long>(*n)) || *n < 1 || *n > static_cast<double>(max))
        fault(key + ": must be a whole number from 1 to " + std::to_string(max));
      (key == "jobs" ? s.jobs : s.maxTicks) = static_cast<long>(*n);
    } else if (key == "bothOrders" || key == "watch") {
      if (!v.is_boolean()) fault(key + ": must be true or false");
      (key == "watch" ? s.watch : s.bothOrders) = v.get<bool>();
    } else {
      fault(key + ": unknown key");
    }
  }
}

std::string mapNameOf(const std::string& path) {
  // "maps/ridge.json" becomes "ridge". The length test keeps a file called just ".json" from
  // ending up with an empty name. The Map table of the summary groups matches by this text.
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
  return name;
}

// Maps, then difficulty line-ups, then race line-ups, then seat orders, then seeds.
std::vector<PlannedMatch> planSeries(const Series& s) {
  // The nesting of the loops fixes each match's index, so reordering them renumbers a series. For
  // example, one map, one line-up, three mirrored races, both orders and seeds 1-10 give 1 x 1 x 3
  // x 2 x 10 = 60 matches, with the seed changing fastest.
  if (s.maps.empty()) fault("the series names no map (--maps)");
  if (s.seeds.empty()) fault("the series names no seed (--seeds)");
  const std::vector<std::vector<std::string>> lineUps =
      s.difficulties.empty() ? std::vector<std::vector<std::string>>{{"medium", "medium"}} : s.difficulties;
  const std::vector<std::string> races = s.races.empty() ? std::vector<std::string>{"random"} : s.races;
  if (s.watch)
    for (const auto& lineUp : lineUps)
      if (std::find(lineUp.begin(), lineUp.end(), "idle") != lineUp.end())
        fault("--watch: a watched match has no idle seat (every seat plays)");
  std::vector<PlannedMatch> out;
  for (const std::string& map : s.maps) {
    for (const std::vector<std::string>& lineUp : lineUps) {
      const std::size_t n = lineUp.size();
      std::vector<std::vector<std::string>> raceLineUps;
      const bool cycle = s.raceMode == "cycle";
      if (s.raceMode == "mirror") {
        // One line-up per race, with that race in all n seats.
        for (const std::string& r : races) raceLineUps.emplace_back(n, r);
      } else if (cycle) {
        // A single placeholder line-up makes the loops below run once per order; the empty race
        // names are filled in for each seed.
        raceLineUps.emplace_back(n, std::string());  // the race is the seed's, below
      } else if (s.raceMode == "round-robin") {
        if (n != 2) fault("raceMode round-robin: plays two-seat matches only");
        // Each unordered pair appears once and no race meets itself: three races A, B, C give A-B,
        // A-C and B-C. The swapped pairs come only with bothOrders.
        for (std::size_t a = 0; a < races.size(); ++a)
          for (std::size_t b = a + 1; b < races.size(); ++b) raceLineUps.push_back({races[a], races[b]});
        if (raceLineUps.empty()) fault("raceMode round-robin: needs at least two races");
      } else if (s.raceMode == "seats") {
        if (races.size() != n) fault("raceMode seats: needs one race per seat (" + std::to_string(n) + ")");
        raceLineUps.push_back(races);
      } else {
        fault("raceMode: \"" + s.raceMode + "\" is none of mirror, cycle, round-robin and seats");
      }
      for (const std::vector<std::string>& raceLineUp : raceLineUps) {
        for (int order = 0; order < (s.bothOrders ? 2 : 1); ++order) {
          std::vector<Seat> seats;
          for (std::size_t i = 0; i < n; ++i) seats.push_back({raceLineUp[i], lineUp[i]});
          // Race and difficulty move together because whole seats are reversed. Two orders are
          // planned even when the line-up reads the same both ways.
          if (order == 1) std::reverse(seats.begin(), seats.end());
          for (std::size_t k = 0; k < s.seeds.size(); ++k) {
            // The race follows the seed's position in the list and not its value: with three races
            // and seeds 10-14 the matches use races 0, 1, 2, 0, 1. All seats of a match get the
            // same race.
            if (cycle)
              for (Seat& seat : seats) seat.race = races[k % races.size()];
            out.push_back({map, mapNameOf(map), s.seeds[k], seats});
            // Tested after each addition, so exactly 100000 matches are allowed and an oversized
            // series stops here before the whole plan is built.
            if (out.size() > static_cast<std::size_t>(MAX_MATCHES)) fault("the series holds more than 100000 matches");
          }
        }
      }
    }
  }
  return out;
}

// ---- one match -------------------------------------------------------------------------------

Json seatsJson(const std::vector<Seat>& seats) {
  Json out = Json::array();
  for (const Seat& s : seats) out.push_back({{"race", s.race}, {"difficulty", s.difficulty}});
  return out;
}

Played playMatch(std::size_t index, const PlannedMatch& m, long maxTicks, bool watch, bool timing) {
  // The line starts with the planned seats so that a match which never starts still says what was
  // to be played. After a full match they are overwritten with the races really drawn.
  Json line = {{"match", index}, {"seed", m.seed}, {"matchSeed", matchSeedOf(m.seed)}, {"map", m.mapName},
               {"seats", seatsJson(m.seats)}};
  Played played;
  AiMatchSetup setup;
  std::string error;
  if (!readMapFile(m.mapPath, setup.mapText, error)) {
    line["error"] = error;
    played.line = sim::stringifyJson(line);
    return played;
  }
  for (const Seat& seat : m.seats)
    setup.seats.push_back({seat.race, seat.difficulty == "idle" ? "human" : "ai", seat.difficulty, std::nullopt});
  setup.seed = matchSeedOf(m.seed);
  setup.watch = watch;
  const std::size_t n = m.seats.size();
  try {
    AiMatch match(setup);
    sim::Game& game = match.game();
    // Null means that it never happened: a seat that launched no attack prints null for both its
    // tick and its army size.
    std::vector<Json> firstAttack(n, nullptr), firstAttackArmy(n, nullptr);
    std::vector<int> unitsLost(n, 0), buildingsLost(n, 0);
    // Indexed by sample first, then by seat. A sample that is never reached stays null: a match
    // ending at tick 4000 has counts for 3000 and nulls for 6000.
    std::vector<std::vector<Json>> workers(std::size(WORKER_SAMPLE_TICKS), std::vector<Json>(n, nullptr));
    std::vector<std::vector<Json>> military = workers;
    // Each seat's living workers and military units, in one walk over the units.
    auto sample = [&](std::size_t k) {
      std::vector<int> w(n, 0), a(n, 0);
      for (const sim::Entity* e : game.world().cached<sim::UnitType>()) {
        // Units whose owner is not a seat of this match are left out, which also keeps the index
        // into w and a in range.
        const int owner = ai::ownerOf(*e);
        if (owner < 0 || static_cast<std::size_t>(owner) >= n) continue;
        if (ai::isWorker(*e) && ai::isAliveEntity(*e)) ++w[owner];
        if (ai::isMilitaryUnit(*e)) ++a[owner];
      }
      for (std::size_t s = 0; s < n; ++s) {
        workers[k][s] = w[s];
        military[k][s] = a[s];
      }
    };
    auto seatOf = [n](const sim::EventPayload& p) -> int {
      // Gives -1 for a missing, non-integer or out-of-range player, so the handlers below can
      // index their per-seat lists after a single test.
      const auto it = p.find("playerId");
      if (it == p.end() || !it->is_number_integer()) return -1;
      const int id = it->get<int>();
      return id >= 0 && static_cast<std::size_t>(id) < n ? id : -1;
    };
    sim::EventBus& bus = game.context().eventBus();
    // The handlers add to the local lists by reference and are subscribed before the first update,
    // so losses count from the first tick on.
    bus.on("entity-died", [&](const sim::EventPayload& p) {
      const int seat = seatOf(p);
      if (seat < 0) return;
      // Anything that is neither flagged as a building nor carries a unit type as text is not
      // counted as a loss.
      if (p.value("isBuilding", false))
        ++buildingsLost[seat];
      else if (p.contains("unitTypeId") && p["unitTypeId"].is_string())
        ++unitsLost[seat];
    });
    bus.on("ai-attack-launched", [&](const sim::EventPayload& p) {
      const int seat = seatOf(p);
      // Only a seat's first launch is recorded; a filled entry marks the seat as done. The tick
      // comes from the event when it has one and otherwise from the game's current tick.
      if (seat < 0 || !firstAttack[seat].is_null()) return;
      const auto it = p.find("tick");
      firstAttack[seat] = it != p.end() && it->is_number() ? Json(it->get<std::int64_t>()) : Json(game.tick());
      if (const auto army = p.find("armySize"); army != p.end() && army->is_number()) firstAttackArmy[seat] = *army;
    });
    using Clock = std::chrono::steady_clock;
    std::vector<double> tickMs;
    // Room for the full cap is taken up front, at most 1.6 MB for 200000 doubles, so the list does
    // not grow and copy itself while the match is being clocked.
    if (timing) tickMs.reserve(static_cast<std::size_t>(maxTicks));
    const auto started = Clock::now();
    // The cap is tested before each update, so a match without a result stops exactly at maxTicks
    // when each update advances one tick. A result ends it earlier.
    while (game.tick() < maxTicks && !game.result()) {
      const auto before = timing ? Clock::now() : Clock::time_point();
      game.update(0.05);
      if (timing) tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      // Counted after the update that reaches the tick, so a cap of exactly 6000 still gets its
      // second sample. The test is for equality: an update that jumped over 3000 would leave that
      // sample null.
      for (std::size_t k = 0; k < std::size(WORKER_SAMPLE_TICKS); ++k)
        if (game.tick() == WORKER_SAMPLE_TICKS[k]) sample(k);
    }
    played.timing.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    played.timing.ticks = game.tick();
    // Empty without --timing, and also when no update ran; the guard prevents a division by zero
    // and a look at the back of an empty list.
    if (!tickMs.empty()) {
      double sum = 0;
      for (double t : tickMs) sum += t;
      played.timing.meanMs = sum / static_cast<double>(tickMs.size());
      std::vector<double> sorted = tickMs;
      std::sort(sorted.begin(), sorted.end());
      // With 1000 ticks this is index 990 of the sorted times. With 100 or fewer it is the last
      // index, so p99 and the maximum are then the same value.
      played.timing.p99Ms = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
      played.timing.maxMs = sorted.back();
    }

    // The seats as played ("random" races drawn).
    Json seats = Json::array();
    for (std::size_t s = 0; s < n; ++s) {
      const sim::Player* p = game.getPlayer(static_cast<int>(s));
      seats.push_back({{"race", p ? p->race : m.seats[s].race}, {"difficulty", m.seats[s].difficulty}});
    }
    line["seats"] = std::move(seats);
    const auto& result = game.result();
    // Stays null at the tick cap and for a result whose winner is negative. The summary counts
    // both as undecided.
    Json winner = nullptr;
    std::string reason = "tick-cap";
    if (result) {
      if (result->winner >= 0) winner = result->winner;
      // A stalemate is tested before surrender, and elimination is what remains. "tick-cap"
      // survives only when the loop ended without any result.
      reason = result->state == "stalemate" ? "stalemate" : result->surrendered ? "surrender" : "elimination";
    }
    line["winner"] = winner;
    line["reason"] = reason;
    if (result && result->reason) line["detail"] = *result->reason;
    line["ticks"] = game.tick();
    line["firstAttack"] = firstAttack;
    line["firstAttackArmy"] = firstAttackArmy;
    for (std::size_t k = 0; k < std::size(WORKER_SAMPLE_TICKS); ++k)
      line["workers" + std::to_string(WORKER_SAMPLE_TICKS[k])] = workers[k];
    for (std::size_t k = 0; k < std::size(WORKER_SAMPLE_TICKS); ++k)
      line["military" + std::to_string(WORKER_SAMPLE_TICKS[k])] = military[k];
    line["unitsLost"] = unitsLost;
    line["buildingsLost"] = buildingsLost;
  } catch (const sim::MatchStartError& e) {
    // The keys set before the match began remain beside the error, and there is no winner key.
    // isPlayedLine keeps such a line out of the tables, and the summary counts it as an error.
    line["error"] = e.what();
  }
  played.line = sim::stringifyJson(line);
  return played;
}

// ---- progress ---------------------------------------------------------------------------------

std::string clockText(double seconds) {
  // Rounded to the nearest second before it is split up, so 59.6 shows as 1:00 and never as 0:60.
  // 3725 seconds show as 1:02:05.
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// Reports on stderr only, which leaves stdout to the match lines and tables. The clock starts at
// construction, so the object should be created just before the matches run.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), started_(std::chrono::steady_clock::now()) {
#if !defined(__EMSCRIPTEN__)
    terminal_ = isatty(2) != 0;
#endif
  }
  void matchDone(std::size_t index, const Timing& t, bool timing) {
    // Raised before the estimate below divides by it, so the first finished match is already safe
    // to divide by.
    ++done_;
    ticks_ += t.ticks;
    busySeconds_ += t.wallSeconds;
    if (timing)
      std::fprintf(stderr,
                   "%s[tournament] match %zu: %lld ticks in %.2f s (%.0fx real time), tick mean %.3f ms, p99 %.3f ms, "
                   "max %.3f ms\n",
                   terminal_ ? "\r\033[K" : "", index, static_cast<long long>(t.ticks), t.wallSeconds,
                   t.wallSeconds > 0 ? static_cast<double>(t.ticks) * 0.05 / t.wallSeconds : 0.0, t.meanMs, t.p99Ms,
                   t.maxMs);
    const double elapsed = elapsedSeconds();
    // Elapsed time per finished match already reflects how many run at once: 10 matches done in 60
    // seconds with 30 to go gives 180 seconds, whatever the number of jobs.
    const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
    // On a terminal the line is rewritten in place; otherwise one line per match.
    std::fprintf(stderr, "%s[tournament] %zu/%zu matches, %s elapsed, about %s left%s", terminal_ ? "\r\033[K" : "",
                 done_, total_, clockText(elapsed).c_str(), clockText(left).c_str(), terminal_ ? "" : "\n");
  }
  void finish() const {
    // The speed divides by the matches' own running times added up, not by the elapsed time, so it
    // describes one match and does not grow with the number of jobs. 30000 ticks in 10 seconds are
    // 1500 / 10 = 150 times real time.
    std::fprintf(stderr, "%s[tournament] %zu matches, %lld ticks in %s (%.0fx real time per match)\n",
                 terminal_ ? "\r\033[K" : "", done_, static_cast<long long>(ticks_),
                 clockText(elapsedSeconds()).c_str(),
                 busySeconds_ > 0 ? static_cast<double>(ticks_) * 0.05 / busySeconds_ : 0.0);
  }

 private:
  double elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }
  std::size_t total_, done_ = 0;
  std::int64_t ticks_ = 0;
  double busySeconds_ = 0;
  bool terminal_ = false;
  std::chrono::steady_clock::time_point started_;
};

// ---- running the series -------------------------------------------------------------------------

// Prints the lines in series order as they complete; returns them all.
class InOrderPrinter {
 public:
  explicit InOrderPrinter(std::size_t total) : lines_(total) {}
  void add(std::size_t index, std::string line) {
    // Matches may finish in any order. If match 1 arrives first it is only stored; when match 0
    // arrives, the loop prints both. next_ is the first index not yet printed, and everything
    // before it is out.
    lines_[index] = std::move(line);
    while (next_ < lines_.size() && lines_[next_]) {
      std::printf("%s\n", lines_[next_]->c_str());
      // Flushed line by line so that a reader at the other end of a pipe sees each result as soon
      // as its turn comes.
      std::fflush(stdout);
      ++next_;
    }
  }
  std::vector<std::string> all() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.value_or(""));
    return out;
  }

 private:
  std::vector<std::optional<std::string>> lines_;
  std::size_t next_ = 0;
};

#if !defined(__EMSCRIPTEN__)
// A child writes its line, then "#timing ticks seconds mean p99 max", and exits.
void runChild(int fd, std::size_t index, const PlannedMatch& m, const Series& s) {
  // Runs in the forked child and must not return: the caller would carry on with the parent's loop
  // in a second process.
  const Played p = playMatch(index, m, s.maxTicks, s.watch, s.timing);
  char timing[160];
  std::snprintf(timing, sizeof timing, "\n#timing %lld %.9g %.9g %.9g %.9g\n", static_cast<long long>(p.timing.ticks),
                p.timing.wallSeconds, p.timing.meanMs, p.timing.p99Ms, p.timing.maxMs);
  // The parent looks for the newline followed by "#timing " to cut the match line from the
  // figures, so the marker and the five fields must agree with the sscanf in runForked.
  const std::string out = p.line + timing;
  for (std::size_t at = 0; at < out.size();) {
    // A pipe may take fewer bytes than offered, so the rest is offered again. On failure the exit
    // status 3 makes the parent record an error, even if part of the text arrived.
    const ssize_t w = write(fd, out.data() + at, out.size() - at);
    if (w <= 0) _exit(3);
    at += static_cast<std::size_t>(w);
  }
  close(fd);
  // Leaves without running exit handlers or flushing the stdio buffers copied from the parent,
  // which belong to the parent alone.
  _exit(0);
}

// The parent's side of one running match. It owns the read end of the pipe until the child's
// output ends, and text collects what has arrived so far.
struct Child {
  pid_t pid;
  int fd;
  std::size_t index;
  std::string text;
};

void runForked(const std::vector<PlannedMatch>& plan, const Series& s, InOrderPrinter& printer, Progress& progress) {
  // sysconf may answer -1 when it can't tell; the lower bound of 1 keeps the loop below able to
  // start a match.
  long jobs = s.jobs > 0 ? s.jobs : std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<Child> running;
  std::size_t next = 0;
  // Both streams are emptied before any fork so that no child starts with a copy of text still
  // waiting to be written.
  std::fflush(stdout);
  std::fflush(stderr);
  while (next < plan.size() || !running.empty()) {
    while (next < plan.size() && static_cast<long>(running.size()) < jobs) {
      int fds[2];
      if (pipe(fds) != 0) fault("cannot create a pipe for a match");
      const pid_t pid = fork();
      if (pid < 0) fault("cannot start a process for a match");
      if (pid == 0) {
        close(fds[0]);
        // The fork copied the parent's read ends for the other matches; this child has no use for
        // them.
        for (const Child& c : running) close(c.fd);
        runChild(fds[1], next, plan[next], s);
      }
      // The end of a child's output is only seen once no process holds the write end. The parent
      // must drop its copy here, before the next fork, or a later child would inherit it and hold
      // up that signal.
      close(fds[1]);
      running.push_back({pid, fds[0], next, {}});
      ++next;
    }
    // Rebuilt on each pass because running changes. Entry i belongs to running[i], and the loop
    // below relies on that.
    std::vector<pollfd> polls;
    for (const Child& c : running) polls.push_back({c.fd, POLLIN, 0});
    if (poll(polls.data(), polls.size(), -1) < 0) continue;
    // Walks backwards because a finished child is erased on the way: only entries already visited
    // shift, so polls[i] and running[i] stay matched.
    for (std::size_t i = running.size(); i-- > 0;) {
      if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Child& c = running[i];
      char buf[65536];
      // One read per child and pass, which suffices because poll reports again while data is left.
      // A hang-up can come with output still in the pipe, so the child counts as finished only
      // when a read brings nothing more.
      const ssize_t r = read(c.fd, buf, sizeof buf);
      if (r > 0) {
        c.text.append(buf, static_cast<std::size_t>(r));
        continue;
      }
      close(c.fd);
      int status = 0;
      // Collects the exit status and frees the process entry. The wait is short, since a child
      // closes its pipe as its last step before exiting.
      waitpid(c.pid, &status, 0);
      Timing t;
      std::string line;
      const std::size_t mark = c.text.find("\n#timing ");
      // Both the marker and a zero exit status are required, so a line cut off by a crash is never
      // taken for a result.
      if (mark != std::string::npos && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        line = c.text.substr(0, mark);
        long long ticks = 0;
        // The 9 skips the marker itself: the newline, the seven characters of "#timing" and the
        // space.
        std::sscanf(c.text.c_str() + mark + 9, "%lld %lf %lf %lf %lf", &ticks, &t.wallSeconds, &t.meanMs, &t.p99Ms,
                    &t.maxMs);
        t.ticks = ticks;
      } else {
        const PlannedMatch& m = plan[c.index];
        // Built from the plan with the keys playMatch starts with, so a crashed match keeps its
        // place in the series. Its Timing stays zero and adds nothing to the totals.
        Json failed = {{"match", c.index}, {"seed", m.seed}, {"matchSeed", matchSeedOf(m.seed)}, {"map", m.mapName},
                       {"seats", seatsJson(m.seats)}};
        failed["error"] = WIFSIGNALED(status) ? "the match process died of signal " + std::to_string(WTERMSIG(status))
                                              : "the match process ended without a result";
        line = sim::stringifyJson(failed);
      }
      printer.add(c.index, line);
      progress.matchDone(c.index, t, s.timing);
      // c refers to this entry and is invalid from here on, so the erase has to come last.
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

#else
// Matches finish in plan order here, so the printer never has to hold a line back.
void runInProcess(const std::vector<PlannedMatch>& plan, const Series& s, InOrderPrinter& printer, Progress& progress) {
  for (std::size_t i = 0; i < plan.size(); ++i) {
    Played p = playMatch(i, plan[i], s.maxTicks, s.watch, s.timing);
    printer.add(i, std::move(p.line));
    progress.matchDone(i, p.timing, s.timing);
  }
}
#endif

// ---- the summary ------------------------------------------------------------------------------

int difficultyRank(const std::string& d) {
  // The place in DIFFICULTIES is the rank, idle 0 up to hard 3, so that array's order matters and
  // the bound of 4 must match its length. Unknown words get -1 and sort last.
  for (int i = 0; i < 4; ++i)
    if (d == DIFFICULTIES[i]) return i;
  return -1;
}

// Tenths of a percent as text ("62.5 %"); "-" without a denominator.
std::string percent(long part, long whole) {
  if (whole <= 0) return "-";
  // Half the denominator is added to round to the nearest tenth: 2 of 3 gives (2000 + 1) / 3 =
  // 667, shown as "66.7 %".
  const long tenths = (part * 1000 + whole / 2) / whole;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " %";
}

// One row of the pairing or map table. matches is the sum of decided and undecided, and tickSum
// covers decided matches only, so capped matches don't stretch the mean.
struct Tally {
  long matches = 0, undecided = 0;
  std::map<std::string, long> wins;  // by difficulty (pairings) or seat (maps)
  long tickSum = 0, decided = 0;
};

// A match line with everything the tables read (and no "error").
bool isPlayedLine(const std::optional<Json>& line) {
  // Checks the type of everything summary() reads without a test of its own. The winner need only
  // be present, because null is a valid value for an undecided match.
  if (!line || !line->is_object() || line->contains("error")) return false;
  const Json& l = *line;
  if (!l.contains("seats") || !l["seats"].is_array() || l["seats"].empty() || !l.contains("map") ||
      !l["map"].is_string() || !l.contains("ticks") || !l["ticks"].is_number_integer() || !l.contains("winner"))
    return false;
  for (const Json& seat : l["seats"])
    if (!seat.is_object() || !seat.contains("race") || !seat["race"].is_string() || !seat.contains("difficulty") ||
        !seat["difficulty"].is_string())
      return false;
  return true;
}

struct FactionTally {
  long seats = 0, wins = 0, losses = 0, undecided = 0;
};

// The three tables; `errors` counts the matches that could not be played.
std::string summary(const std::vector<std::string>& lines, long& errors) {
  std::vector<std::pair<std::string, Tally>> pairings, maps;  // in first-seen order
  std::map<std::string, FactionTally> factions;
  errors = 0;
  // Finds the row for a key or appends an empty one. The reference holds only until the same list
  // grows again, so it must not be kept past the next call.
  auto entry = [](std::vector<std::pair<std::string, Tally>>& list, const std::string& key) -> Tally& {
    for (auto& [k, t] : list)
      if (k == key) return t;
    list.push_back({key, {}});
    return list.back().second;
  };
  for (const std::string& text : lines) {
    const std::optional<Json> line = sim::tryParseMapJson(text);
    if (!isPlayedLine(line)) {
      ++errors;
      continue;
    }
    const Json& seats = (*line)["seats"];
    std::vector<std::string> diffs;
    for (const Json& s : seats) diffs.push_back(s["difficulty"].get<std::string>());
    // Sorted into a copy so that hard against easy and easy against hard share the row "hard vs
    // easy". The unsorted list is still needed, because the winner is a seat number.
    std::vector<std::string> sorted = diffs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return difficultyRank(a) > difficultyRank(b); });
    std::string pairing;
    for (const std::string& d : sorted) pairing += (pairing.empty() ? "" : " vs ") + d;
    const Json& w = (*line)["winner"];
    const int winner = w.is_number_integer() ? w.get<int>() : -1;
    const bool decided = winner >= 0 && static_cast<std::size_t>(winner) < diffs.size();
    const long ticks = (*line)["ticks"].get<long>();
    // The same match is entered in both tables. A win goes to the winner's difficulty in the
    // pairing table and to its seat in the map table, which shows whether a start position is
    // favoured.
    for (auto [list, key] : {std::pair{&pairings, pairing}, std::pair{&maps, (*line)["map"].get<std::string>()}}) {
      Tally& t = entry(*list, key);
      ++t.matches;
      if (!decided) {
        ++t.undecided;
        continue;
      }
      ++t.decided;
      t.tickSum += ticks;
      ++t.wins[list == &pairings ? diffs[static_cast<std::size_t>(winner)] : "seat " + std::to_string(winner)];
    }
    for (std::size_t s = 0; s < seats.size(); ++s) {
      // Counted per seat, not per match: a decided match gives one win and a loss for each other
      // seat. A two-seat mirror therefore adds one of each to the same race and pulls its rate
      // towards 50 %.
      FactionTally& f = factions[seats[s]["race"].get<std::string>()];
      ++f.seats;
      if (!decided)
        ++f.undecided;
      else if (static_cast<std::size_t>(winner) == s)
        ++f.wins;
      else
        ++f.losses;
    }
  }
  auto winsText = [](const Tally& t, bool byDifficulty) {
    std::vector<std::pair<std::string, long>> rows(t.wins.begin(), t.wins.end());
    // The map yields its keys alphabetically (easy, hard, idle, medium), so difficulties are put
    // in rank order, strongest first. The seat names already come out in order.
    if (byDifficulty)
      std::stable_sort(rows.begin(), rows.end(),
                       [](const auto& a, const auto& b) { return difficultyRank(a.first) > difficultyRank(b.first); });
    std::string out;
    for (const auto& [k, v] : rows) out += (out.empty() ? "" : ", ") + k + " " + std::to_string(v);
    return out.empty() ? std::string("-") : out;
  };
  auto meanTicks = [](const Tally& t) { return t.decided ? std::to_string(t.tickSum / t.decided) : std::string("-"); };
  std::string out = "\n| Difficulties | Matches | Wins | Undecided | Mean ticks to a win |\n|---|---|---|---|---|\n";
  for (const auto& [k, t] : pairings)
    out += "| " + k + " | " + std::to_string(t.matches) + " | " + winsText(t, true) + " | " +
           std::to_string(t.undecided) + " | " + meanTicks(t) + " |\n";
  out += "\n| Faction | Seats | Wins | Losses | Undecided | Win rate (decided) |\n|---|---|---|---|---|---|\n";
  // Rows follow the order of the playable races and not the order of play. A race that took no
  // seat gets no row.
  for (const std::string_view race : rules::PLAYABLE_RACES) {
    const auto it = factions.find(std::string(race));
    if (it == factions.end()) continue;
    const FactionTally& f = it->second;
    out += "| " + it->first + " | " + std::to_string(f.seats) + " | " + std::to_string(f.wins) + " | " +
           std::to_string(f.losses) + " | " + std::to_string(f.undecided) + " | " + percent(f.wins, f.wins + f.losses) +
           " |\n";
  }
  out += "\n| Map | Matches | Wins | Undecided | Mean ticks to a win |\n|---|---|---|---|---|\n";
  for (const auto& [k, t] : maps)
    out += "| " + k + " | " + std::to_string(t.matches) + " | " + winsText(t, false) + " | " +
           std::to_string(t.undecided) + " | " + meanTicks(t) + " |\n";
  if (errors)
    out += "\n" + std::to_string(errors) +
           " line(s) left out: a match that could not be played (its \"error\"), or not a match line.\n";
  return out;
}

// The tables of the match lines of earlier runs (their output, or several joined): every line that
// starts with "{" is a match line; the rest is skipped.
int summarizeFile(const std::string& path) {
  // Lets the tables be rebuilt without playing. Returns 1 when any line had to be left out, the
  // same status a live series gives.
  std::string text, error;
  if (!readMapFile(path, text, error)) fault(error);
  std::vector<std::string> lines;
  for (const std::string& l : splitOn(text, '\n'))
    if (!l.empty() && l[0] == '{') lines.push_back(l);
  long errors = 0;
  std::printf("%s", summary(lines, errors).c_str());
  return errors ? 1 : 0;
}

// ---- the command ------------------------------------------------------------------------------

int usage() {
  std::fprintf(
      stderr,
      "usage: korvath-sim tournament [FILE] [--maps M[,M...]] [--races R[,R...]|all] "
      "[--race-mode mirror|cycle|round-robin|seats] [--difficulties D:D[:D...][,D:D...]] [--seeds A-B|S[,S...]] "
      "[--max-ticks N] [--both-orders] [--watch] [--jobs N] [--timing]\n"
      "       korvath-sim tournament --summary LINES\n");
  return 2;
}

// Returns 0 when every match was played, 1 when at least one line is an error, and 2 for wrong
// usage or a Fault.
int tournamentCommand(const std::vector<std::string>& args) {
  Series s;
  try {
    // Options are only collected in this pass and applied after the series file is read, so they
    // win over it wherever they stand on the command line.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    std::string summaryOf;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--both-orders" || a == "--watch" || a == "--timing") {
        options.push_back({a, ""});
      } else if (a == "--maps" || a == "--races" || a == "--race-mode" || a == "--difficulties" || a == "--seeds" ||
                 a == "--max-ticks" || a == "--jobs") {
        if (i + 1 >= args.size()) return usage();
        options.push_back({a, args[++i]});
      } else if (a == "--summary") {
        if (i + 1 >= args.size()) return usage();
        summaryOf = args[++i];
      } else if (a.rfind("--", 0) == 0) {
        std::fprintf(stderr, "korvath-sim tournament: unknown option %s\n", a.c_str());
        return usage();
      } else {
        positional.push_back(a);
      }
    }
    if (positional.size() > 1) return usage();
    if (!summaryOf.empty()) {
      if (!positional.empty() || !options.empty()) return usage();
      return summarizeFile(summaryOf);
    }
    // The file first; the command line's options then replace its values.
    if (!positional.empty()) readSeriesFile(positional[0], s);
    // Applied in the order typed, so a repeated option replaces its earlier value. The switches
    // can only turn something on: "watch": true in the file can't be undone here.
    for (const auto& [name, value] : options) {
      long n = 0;
      if (name == "--maps") {
        s.maps = splitOn(value, ',');
      } else if (name == "--races") {
        s.races = parseRaces(splitOn(value, ','), name);
      } else if (name == "--race-mode") {
        s.raceMode = value;
      } else if (name == "--difficulties") {
        s.difficulties.clear();
        for (const std::string& lineUp : splitOn(value, ','))
          s.difficulties.push_back(parseLineUp(splitOn(lineUp, ':'), name));
      } else if (name == "--seeds") {
        s.seeds = parseSeeds(value, name);
      } else if (name == "--max-ticks") {
        if (!wholeNumber(value, 1, MAX_TICK_CAP, n)) fault(name + ": must be a whole number from 1 to 200000");
        s.maxTicks = n;
      } else if (name == "--jobs") {
        if (!wholeNumber(value, 1, 256, n)) fault(name + ": must be a whole number from 1 to 256");
        s.jobs = n;
      } else if (name == "--both-orders") {
        s.bothOrders = true;
      } else if (name == "--watch") {
        s.watch = true;
      } else if (name == "--timing") {
        s.timing = true;
      }
    }
    // Planned in full before anything runs, so a wrong race mode or seat count stops the command
    // with no match played.
    const std::vector<PlannedMatch> plan = planSeries(s);
    // A map that cannot be read ends the run before any match is played.
    for (const std::string& map : s.maps) {
      std::string text, error;
      if (!readMapFile(map, text, error)) fault(error);
    }
    InOrderPrinter printer(plan.size());
    Progress progress(plan.size());
#if defined(__EMSCRIPTEN__)
    runInProcess(plan, s, printer, progress);
#else
    runForked(plan, s, printer, progress);
#endif
    progress.finish();
    long errors = 0;
    std::printf("%s", summary(printer.all(), errors).c_str());
    return errors ? 1 : 0;
  } catch (const Fault& f) {
    std::fprintf(stderr, "korvath-sim tournament: %s\n", f.text.c_str());
    return 2;
  }
}

// Nothing here calls tournamentCommand directly; it is handed over with its name and option text
// when this object is constructed during static initialisation. usage() holds a separate copy of
// the option list, so a new option has to be added to both.
const SimCommand registration("tournament",
                              "[FILE] [--maps M,...] [--races R,...|all] [--race-mode mirror|cycle|round-robin|seats] "
                              "[--difficulties D:D,...] [--seeds A-B] [--max-ticks N] [--both-orders] [--watch] "
                              "[--jobs N] [--timing] | --summary LINES",
                              tournamentCommand);

}  // namespace
}  // namespace korvath::tools
