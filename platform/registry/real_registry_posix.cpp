#include "platform/registry/registry_from_port_map.h"

namespace platform {

// Kept in a file of its own so that code using only the in-memory registry does not pull in the
// machine's port map.
RegistrySource& RealRegistry() {
    static RegistryFromPortMap registry(RealPortMap());
    return registry;
}

}  // namespace platform
