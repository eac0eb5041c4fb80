#pragma once

#include "browse/rules/ErrorPages.h"

typedef struct _GError GError;

namespace vellor {

// What a failed load's error says went wrong, from its GLib domain and code.
NetworkProblem ProblemOf(const GError* error);

}  // namespace vellor
