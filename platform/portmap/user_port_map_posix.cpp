#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/portmap/port_map_parts_posix.h"
#include "platform/portname/port_name.h"
#include "platform/strings/strings.h"
#include "platform/util/fd_posix.h"
#include "platform/util/small_file_posix.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

using detail::kUartDriverName;
using detail::kValueNamePrefix;

// Environment variable naming the user port map directory (tests, simulator).
constexpr const char* kPortMapVariable = "TALVINO_PORT_MAP";
// Sub-directory of $XDG_RUNTIME_DIR holding the user port map.
constexpr const char* kRuntimeSubdir = "talvino-ports";
// Prefix of the fallback map directory under /tmp, followed by the user id.
constexpr const char* kTmpMapPrefix = "/tmp/talvino-ports-";
// Access mode of the map directory: the user's own, since an entry decides what COMn opens.
constexpr mode_t kMapDirMode = 0700;
// Access mode of an entry file.
constexpr mode_t kEntryMode = 0600;

// Marks a user-registered port inside its value name, so it never meets a hardware name.
constexpr const char* kUserValueTag = "User";

// Keys of a user map entry file.
constexpr std::string_view kDeviceKey = "device";
constexpr std::string_view kDriverKey = "driver";
constexpr std::string_view kPidKey = "pid";

bool IsValidDriverName(std::string_view driver) {
    return std::all_of(driver.begin(), driver.end(), detail::IsDriverNameChar);
}

// Parses "key=value" lines; an entry without an absolute device node, with a bad driver name or
// a pid that is not a plain non-negative number is malformed. Unknown keys are left for later
// versions.
std::optional<UserPortEntry> ParseEntry(int com, std::string_view text) {
    UserPortEntry entry;
    entry.comNumber = com;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (TrimLineSpace(line).empty()) {
            continue;
        }
        const size_t equal = line.find('=');
        if (equal == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = TrimLineSpace(line.substr(0, equal));
        const std::string_view value = TrimLineSpace(line.substr(equal + 1));
        if (key == kDeviceKey) {
            entry.deviceNode = std::string(value);
        } else if (key == kDriverKey) {
            entry.driver = std::string(value);
        } else if (key == kPidKey) {
            // A negative pid would make the liveness probe address a process group.
            const auto pid = ParseDecimal(value, INT_MAX);
            if (!pid) {
                return std::nullopt;
            }
            entry.ownerPid = static_cast<long>(*pid);
        }
    }
    if (entry.deviceNode.empty() || entry.deviceNode.front() != '/' ||
        entry.deviceNode.find('\0') != std::string::npos || !IsValidDriverName(entry.driver)) {
        return std::nullopt;
    }
    return entry;
}

bool IsStale(const UserPortEntry& entry) {
    if (entry.ownerPid > 0 && ::kill(static_cast<pid_t>(entry.ownerPid), 0) == -1 &&
        errno == ESRCH) {
        return true;
    }
    std::error_code ec;
    return !fs::exists(entry.deviceNode, ec) && !ec;
}

// The map decides what a COM number opens, so a directory others may write is not trusted.
bool IsTrustedMapDir(const fs::path& dir) {
    struct stat info {};
    return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The entry file's identity: any rewrite (in place, or by rename as RegisterUserPort does)
// changes one of these.
bool SameFile(const PosixPortMap::CachedEntry& cached, const struct stat& info) {
    return cached.inode == info.st_ino && cached.size == info.st_size &&
           cached.changedNs == info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec &&
           cached.modifiedNs == info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

// File times tick coarsely (one kernel tick, 10 ms at most), so two quick rewrites of the same
// size may carry the same times: an entry changed this recently is read again, not trusted.
constexpr long long kSettledNs = 100'000'000LL;

}  // namespace

namespace detail {

void ScanUserMap(const fs::path& mapDir, std::map<int, PortInfo>& ports,
                 std::map<std::string, PosixPortMap::CachedEntry>& cache) {
    std::map<std::string, PosixPortMap::CachedEntry> seen;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long nowNs = now.tv_sec * 1000000000LL + now.tv_nsec;
    if (mapDir.empty() || !IsTrustedMapDir(mapDir)) {
        cache.clear();
        return;
    }
    std::error_code ec;
    fs::directory_iterator it(mapDir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // An entry is named as its port is: COM7, never COM07.
        const auto com = ParseComName(name);
        if (!com) {
            continue;
        }
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        PosixPortMap::CachedEntry cached;
        const auto found = cache.find(name);
        if (found != cache.end() && SameFile(found->second, info) &&
            nowNs - found->second.changedNs > kSettledNs) {
            cached = found->second;
        } else {
            const auto text = ReadSmallFile(it->path(), false);
            if (!text) {
                continue;
            }
            cached.inode = info.st_ino;
            cached.size = info.st_size;
            cached.changedNs = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
            cached.modifiedNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
            cached.entry = ParseEntry(*com, *text);
        }
        seen.emplace(name, cached);
        const std::optional<UserPortEntry>& entry = cached.entry;
        if (!entry) {
            continue;
        }
        if (IsStale(*entry)) {
            ::unlink(it->path().c_str());  // best effort: a read-only map just keeps it
            continue;
        }
        PortInfo port;
        port.comNumber = *com;
        port.driver = entry->driver.empty() ? kUartDriverName : entry->driver;
        port.valueName = kValueNamePrefix + port.driver + kUserValueTag + std::to_string(*com);
        port.data = ComName(*com);
        port.deviceNode = entry->deviceNode;
        port.fromUserMap = true;
        // Like a DOS device definition, a registered COMn hides the hardware port of that number.
        ports.insert_or_assign(*com, std::move(port));
    }
    cache = std::move(seen);
}

}  // namespace detail

namespace {

bool Fail(std::string* error, std::string message) {
    if (error != nullptr) {
        *error = std::move(message);
    }
    return false;
}

}  // namespace

fs::path DefaultUserMapDir() {
    if (const char* dir = std::getenv(kPortMapVariable); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        return fs::path(runtime) / kRuntimeSubdir;
    }
    return kTmpMapPrefix + std::to_string(::getuid());
}

bool RegisterUserPort(const fs::path& userMapDir, const UserPortEntry& entry, std::string* error) {
    if (entry.comNumber < 1) {
        return Fail(error, "COM number must be 1 or more");
    }
    const std::string& node = entry.deviceNode;
    if (node.empty() || node.front() != '/' ||
        node.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
        return Fail(error, "device node must be an absolute path on one line");
    }
    if (!IsValidDriverName(entry.driver)) {
        return Fail(error, "driver name may hold only letters, digits, '_' and '-'");
    }
    if (entry.ownerPid < 0 || entry.ownerPid > INT_MAX) {
        return Fail(error, "owner pid out of range");
    }
    if (::mkdir(userMapDir.c_str(), kMapDirMode) != 0 && errno == ENOENT) {
        // A scratch path of a test or script may lack its parents too.
        std::error_code ec;
        fs::create_directories(userMapDir.parent_path(), ec);
        ::mkdir(userMapDir.c_str(), kMapDirMode);
    }
    struct stat dirInfo {};
    if (::stat(userMapDir.c_str(), &dirInfo) != 0) {
        return Fail(error, "cannot create " + userMapDir.string() + ": " +
                               std::generic_category().message(errno));
    }
    if (!IsTrustedMapDir(userMapDir)) {
        return Fail(error, userMapDir.string() + " is not a directory of this user only");
    }

    std::string text = std::string(kDeviceKey) + "=" + node + "\n";
    if (!entry.driver.empty()) {
        text += std::string(kDriverKey) + "=" + entry.driver + "\n";
    }
    if (entry.ownerPid > 0) {
        text += std::string(kPidKey) + "=" + std::to_string(entry.ownerPid) + "\n";
    }

    // Readers must see the old entry or the new one, never half of one: write, then rename.
    static std::atomic<unsigned> counter{0};
    const std::string entryName = ComName(entry.comNumber);
    const fs::path temp = userMapDir / ("." + entryName + ".tmp." + std::to_string(::getpid()) +
                                        "." + std::to_string(counter++));
    UniqueFd fd(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kEntryMode));
    if (fd.Get() < 0) {
        return Fail(error, "cannot create " + temp.string() + ": " +
                               std::generic_category().message(errno));
    }
    const bool written = WriteFull(fd.Get(), text.data(), text.size()) == text.size();
    const bool closed = ::close(fd.Release()) == 0;
    if (!written || !closed || ::rename(temp.c_str(), (userMapDir / entryName).c_str()) != 0) {
        const int cause = errno;
        ::unlink(temp.c_str());
        return Fail(error, "cannot write " + (userMapDir / entryName).string() + ": " +
                               std::generic_category().message(cause));
    }
    return true;
}

bool UnregisterUserPort(const fs::path& userMapDir, int comNumber) {
    if (comNumber < 1) {
        return true;
    }
    return ::unlink((userMapDir / ComName(comNumber)).c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
