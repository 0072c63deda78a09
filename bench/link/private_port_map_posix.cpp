/*
 * Gives this process and the children it starts a fresh temporary port map. The constructor makes
 * a unique directory and points TALVINO_PORT_MAP at "map" inside it. The destructor unsets the
 * variable and removes the directory, ignoring errors.
 */
#include <stdlib.h>

#include <cstdio>

#include "bench/link/bench_support.h"

namespace bench {

PrivatePortMap::PrivatePortMap(const std::string& prefix) {
    // If mkdtemp fails, root_ stays empty, so Ready is false, the variable is not set and the
    // destructor does nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX"));
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return;
    }
    root_ = pattern;
    setenv("TALVINO_PORT_MAP", (root_ / "map").c_str(), 1);
}

PrivatePortMap::~PrivatePortMap() {
    if (!root_.empty()) {
        unsetenv("TALVINO_PORT_MAP");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

}  // namespace bench
