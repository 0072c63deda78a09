#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Who this process is, and what a file's permissions grant: the user, the groups the process
// runs with and those the user database gives the user now, group names, and a file's owner,
// mode and access list.
namespace platform {

// A user or group id, as the system numbers them.
using AccountId = std::uint32_t;

struct ProcessAccount {
    AccountId Uid = 0;
    std::vector<AccountId> ProcessGroups;   // the effective group, then the supplementary ones
    std::vector<AccountId> DatabaseGroups;  // the groups the user database gives the user now
    long Pid = 0;
};

// This process.
ProcessAccount ThisProcessAccount();

// A group's name; empty when the group database does not know it.
std::string GroupName(AccountId gid);

// A file's permission bits (read 4, write 2, execute 1) for each class, from its mode and, when
// it has one, its access list.
struct FilePermissions {
    AccountId Owner = 0;
    AccountId Group = 0;
    unsigned OwnerBits = 0;
    unsigned GroupBits = 0;
    unsigned OtherBits = 0;
    std::optional<unsigned> Mask;          // the access list's mask, which limits named entries
    std::map<AccountId, unsigned> Users;   // the access list's entries for named users
    std::map<AccountId, unsigned> Groups;  // and for named groups
};

// Nothing when the file cannot be looked at (it is not there).
std::optional<FilePermissions> ReadFilePermissions(const std::filesystem::path& path);

}  // namespace platform
