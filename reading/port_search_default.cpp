#include "platform/registry/registry_from_port_map.h"
#include "reading/port_search.h"

// In a file of its own so that a search over another registry does not pull in the machine's.
PortSearch::PortSearch() : PortSearch(platform::RealRegistry()) {}
