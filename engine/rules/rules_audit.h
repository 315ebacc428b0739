// Consistency audit of the shipped rule tables: every reference resolves and every stated
// invariant holds. Each check is a small named rule; a violation names the rule and the ids.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvath::rules {

struct AuditViolation {
  std::string rule;
  std::string message;
};

struct AuditReport {
  nlohmann::ordered_json json;  // ids per race in table order, counts, flag counts, violations
  std::vector<AuditViolation> violations;
  bool ok() const { return violations.empty(); }
};

struct RuleTables;

// Audits the shipped tables (installed overrides are not consulted), or the given ones.
AuditReport auditRuleTables();
AuditReport auditRuleTables(const RuleTables& tables);

}  // namespace korvath::rules
