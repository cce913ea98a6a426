/*
 * Holds the single process-wide Registry, built on the first call.
 */
#include "installer/frontend/registry.h"

namespace zarn {

Registry& configRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace zarn
