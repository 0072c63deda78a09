#include "app/read/TalvinoRead.h"
#include "platform/serial/SerialPort.h"
#include "platform/signals/Signals.h"

int main(int argc, char** argv) {
    // Killed mid-reading (Ctrl-C, a closed terminal, a reader of the output gone), the program
    // lets the port go before it ends, so that nobody finds it still held.
    platform::ExitOnEndingSignals(platform::ReleaseHeldPortsAtSignal);
    return TalvinoReadMain(argc, argv);
}
