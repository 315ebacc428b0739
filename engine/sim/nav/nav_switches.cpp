/*
 * Hands out the FLOW_FIELDS_ENABLED constant through a plain function call.
 */
#include "shared/constants.h"

namespace korvath::sim {

bool flowFieldsEnabledByDefault() { return FLOW_FIELDS_ENABLED; }

}  // namespace korvath::sim
