/*
 * Parses the command line and runs exactly one action: help, version, the port list, a diagnosis,
 * a watch, or a single reading, checked in that order so the first flag set wins. Any exception
 * becomes exit status 1 after a message on standard error. TalvinoReadMain wires this to the
 * machine's real console, ports, clock and settings file.
 */
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/read/read_device.h"
#include "app/read/read_options.h"
#include "app/read/read_output.h"
#include "app/read/talvino_read.h"
#include "platform/console/console.h"
#include "platform/signals/signals.h"
#include "reading/settings_file.h"

#ifndef TALVINO_VERSION
#define TALVINO_VERSION "unknown"
#endif

int RunTalvinoRead(const std::vector<std::string>& args, ReadEnvironment& env) {
    try {
        std::string error;
        const std::optional<read_tool::ReadOptions> options =
            read_tool::ParseReadOptions(args, platform::SerialPortsHaveDevicePaths(), error);
        if (!options) {
            env.Err << kProgramName << ": " << error << " (see --help)\n" << std::flush;
            return kExitUsage;
        }
        if (options->Help) {
            env.Out << read_tool::TalvinoReadUsage() << std::flush;
            return kExitRead;
        }
        if (options->Version) {
            env.Out << kProgramName << " " << TALVINO_VERSION << '\n' << std::flush;
            return kExitRead;
        }
        if (options->ListPorts) {
            read_tool::PrintPorts(env.Ports.Scan(), options->Json, env.Out);
            env.Out.flush();
            return kExitRead;
        }
        if (options->Diagnose) {
            return read_tool::DiagnoseDevice(*options, env);
        }
        if (options->Watch) {
            return read_tool::WatchDevices(*options, env);
        }
        return read_tool::ReadDevice(*options, env);
    } catch (const std::exception& e) {
        env.Err << kProgramName << ": " << e.what() << '\n' << std::flush;
    } catch (...) {
        env.Err << kProgramName << ": unexpected failure\n" << std::flush;
    }
    return kExitUnexpected;
}

int TalvinoReadMain(int argc, char** argv) {
    // The program name is skipped; with argc 0 both ends are argv itself, so the list is empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    // UTF-8 text: a Windows console shows it through its wide-character interface.
    ReadEnvironment env{
        platform::ConsoleOut(),          platform::ConsoleErr(),
        platform::RealPortMap(),         platform::RealClock(),
        platform::MakeRealSerialBackend, settings::SettingsFilePathForReading(),
    };
    // The brace list fills only the first six members; the interrupt hooks are set afterwards,
    // replacing their do-nothing defaults.
    env.CatchInterrupts = platform::StopOnInterrupt;
    env.StopRequested = platform::StopRequested;
    return RunTalvinoRead(args, env);
}
