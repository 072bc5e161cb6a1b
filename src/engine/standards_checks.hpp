#pragma once
// The start-up consistency checks between the standards documents, the rule catalogue and the
// fix library. Internal to the loader; every failure throws std::runtime_error naming the entry.
#include "engine/standards.hpp"

namespace qaymora::engine {

// The rule-side tables on their own: the catalogue, the WCAG claims and delegations and the fix
// library, before any document is consulted.
void checkRuleTables(const RuleTables& tables);

// The documents against the rule-side tables.
void checkStandardsConsistency(const Standards& standards, const RuleTables& tables);

[[noreturn]] void standardsFailure(const std::string& where, const std::string& what);

}  // namespace qaymora::engine
