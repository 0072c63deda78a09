#include "app/read/port_choice.h"

#include <utility>
#include <vector>

#include "app/read/read_output.h"
#include "platform/portname/port_name.h"

namespace read_tool {

namespace {

constexpr const char* kPlainDriver = "Serial";  // driver shown for a port given by its path

}  // namespace

// The machine's ports plus one device given by its path, under the COM number its node already
// has in the map, or else the first free one.
class PathPortMap : public platform::PortMap {
  public:
    PathPortMap(platform::PortMap& inner, std::string deviceNode)
        : inner_(inner), deviceNode_(std::move(deviceNode)) {}

    std::vector<platform::PortInfo> Scan() override {
        std::vector<platform::PortInfo> ports = inner_.Scan();
        for (const platform::PortInfo& port : ports) {
            if (port.deviceNode == deviceNode_) {
                comNumber_ = port.comNumber;
                return ports;
            }
        }
        // Scan() gives ascending numbers: the first gap is the first free number.
        int free = 1;
        for (const platform::PortInfo& port : ports) {
            if (port.comNumber == free) {
                ++free;
            }
        }
        comNumber_ = free;
        platform::PortInfo added;
        added.comNumber = free;
        added.data = platform::ComName(free);
        added.valueName = "\\Device\\" + std::string(kPlainDriver) + "Path" + std::to_string(free);
        added.deviceNode = deviceNode_;
        added.driver = kPlainDriver;
        added.fromUserMap = true;
        auto at = ports.begin();
        while (at != ports.end() && at->comNumber < free) {
            ++at;
        }
        ports.insert(at, added);
        return ports;
    }

    // The number the device has in the last scan.
    int ComNumber() const { return comNumber_; }

  private:
    platform::PortMap& inner_;
    std::string deviceNode_;
    int comNumber_ = 0;
};

PortChoice::PortChoice(const ReadOptions& options, platform::PortMap& machine)
    : withPath_(options.PortPath.empty()
                    ? nullptr
                    : std::make_unique<PathPortMap>(machine, options.PortPath)),
      map_(withPath_ ? static_cast<platform::PortMap*>(withPath_.get()) : &machine),
      registry_(*map_),
      search_(registry_) {
    if (withPath_) {
        withPath_->Scan();
        ComNumber = withPath_->ComNumber();
    } else if (options.PortNumber) {
        ComNumber = *options.PortNumber;
    } else {
        // As the window does at its start: one search, the maker's adapter first; another
        // port would only be the search's fallback, which nobody chose.
        search_.PortChanged();
        if (search_.HasPort() && search_.IsMakerAdapter()) {
            ComNumber = search_.GetPortNumber();
        } else {
            Unchosen = PortNames(map_->Scan());
        }
    }
    if (ComNumber != 0) {
        Node = map_->DeviceNodeFor(ComNumber);
        Port = platform::ComName(ComNumber);
    }
}

PortChoice::~PortChoice() = default;

}  // namespace read_tool
