#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/portmap/port_map_parts_posix.h"
#include "platform/portmap/posix_port_map.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Odd trees (a kernel driver named like a user tag) could still repeat a value name.
void MakeValueNamesUnique(std::vector<PortInfo>& ports) {
    std::set<std::string> used;
    for (PortInfo& port : ports) {
        while (!used.insert(port.valueName).second) {
            port.valueName += '_';
        }
    }
}

class SystemPortMap : public PortMap {
  public:
    std::vector<PortInfo> Scan() override {
        // The map directory follows the environment; the entry cache lives as long as it.
        fs::path dir = DefaultUserMapDir();
        if (!map_ || dir != dir_) {
            dir_ = std::move(dir);
            map_.emplace("/sys", dir_, "/dev");
        }
        return map_->Scan();
    }

  private:
    fs::path dir_;
    std::optional<PosixPortMap> map_;
};

}  // namespace

PosixPortMap::PosixPortMap(fs::path sysfsRoot, fs::path userMapDir, fs::path devRoot)
    : sysfsRoot_(std::move(sysfsRoot)),
      userMapDir_(std::move(userMapDir)),
      devRoot_(std::move(devRoot)) {}

std::vector<PortInfo> PosixPortMap::Scan() {
    try {
        std::map<int, PortInfo> ports;
        detail::ScanHardware(sysfsRoot_, devRoot_, ports);
        detail::ScanUserMap(userMapDir_, ports, entryCache_);
        std::vector<PortInfo> list;
        list.reserve(ports.size());
        for (auto& [com, port] : ports) {
            list.push_back(std::move(port));
        }
        MakeValueNamesUnique(list);
        return list;
    } catch (const std::exception&) {
        return {};  // out of memory or a library surprise: no ports rather than a crash
    }
}

PortMap& RealPortMap() {
    static SystemPortMap map;
    return map;
}

}  // namespace platform
