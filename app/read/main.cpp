#include "app/read/talvino_read.h"
#include "platform/serial/serial_port.h"
#include "platform/signals/signals.h"

int main(int argc, char** argv) {
    // Killed mid-reading (Ctrl-C, a closed terminal, a reader of the output gone), the program
    // lets the port go before it ends, so that nobody finds it still held.
    platform::ExitOnEndingSignals(platform::ReleaseHeldPortsAtSignal);
    return TalvinoReadMain(argc, argv);
}
