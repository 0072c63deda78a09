/*
 * Creates the sysfs directory and points TALVINO_PORT_MAP at the map directory while the object
 * lives.
 */
#include "tests/support/sim_port_map.h"

#include <stdlib.h>

namespace test_support {

SimPortMap::SimPortMap(const std::string& prefix) : dir_(prefix) {
    std::filesystem::create_directories(Sys());
    setenv("TALVINO_PORT_MAP", MapDir().c_str(), 1);
}

SimPortMap::~SimPortMap() {
    unsetenv("TALVINO_PORT_MAP");
}

}  // namespace test_support
