#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/read/read_options.h"
#include "platform/portmap/port_map.h"
#include "platform/registry/registry_from_port_map.h"
#include "reading/port_search.h"

namespace read_tool {

class PathPortMap;

// The port a job works on: the one the options name, else the maker's adapter when the port
// search finds one, over the machine's ports plus a device given by its path. Any other port
// is only used when named, as the window only reads at once on the maker's adapter: it may be a
// modem, another instrument or the system's console.
class PortChoice {
  public:
    PortChoice(const ReadOptions& options, platform::PortMap& machine);
    ~PortChoice();
    PortChoice(const PortChoice&) = delete;
    PortChoice& operator=(const PortChoice&) = delete;

    // The ports the job sees, and the window's search over them.
    platform::PortMap& Map() { return *map_; }
    PortSearch& Search() { return search_; }

    int32_t ComNumber = 0;            // 0: no port
    std::string Port;                 // "COM7"; empty: no port
    std::optional<std::string> Node;  // none: the map does not know the port
    // No port named and no maker's adapter: the ports found, "COM1 (/dev/ttyS0)", none chosen.
    std::vector<std::string> Unchosen;

  private:
    std::unique_ptr<PathPortMap> withPath_;  // only for a device given by its path
    platform::PortMap* map_;
    platform::RegistryFromPortMap registry_;
    PortSearch search_;
};

}  // namespace read_tool
