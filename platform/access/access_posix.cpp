/*
 * Answers, through POSIX calls, who this process is and what a file grants. ThisProcessAccount
 * gathers the user id, the pid, the groups the process runs with and the groups the user database
 * lists. GroupName turns a group id into its name. ReadFilePermissions starts from the three
 * permission classes of the stat mode, then lets ReadAcl overwrite them from the file's
 * access-list attribute when that attribute can be read.
 */
#include "platform/access/access_posix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// Room for one entry of the user or group database.
constexpr size_t kDatabaseEntrySize = 16384;
// Groups asked for in the first look at the user database; it says when there are more.
constexpr int kFirstGroupCount = 64;

// Extended attribute holding a file's access list, and its layout: a 4-byte version header,
// then entries of tag (2 bytes), permissions (2 bytes), id (4 bytes), little-endian.
constexpr const char* kAclAttribute = "system.posix_acl_access";
// Only this header version is parsed. Any other version leaves the bits from the mode in place.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeaderSize = 4;
constexpr size_t kAclEntrySize = 8;
constexpr size_t kAclMaxEntries = 64;
constexpr uint16_t kAclUserObj = 0x01;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;

// Builds the value from count bytes, lowest byte first, by walking from the last byte down: bytes
// 0x02 0x00 0x00 0x00 give 2.
uint32_t LittleEndian(const unsigned char* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

void ReadAcl(const std::filesystem::path& path, FilePermissions& permissions) {
    // Room for 64 entries (516 bytes). A longer list does not fit, so getxattr fails and the bits
    // from the mode stand.
    unsigned char buffer[kAclHeaderSize + kAclMaxEntries * kAclEntrySize];
    const ssize_t size = ::getxattr(path.c_str(), kAclAttribute, buffer, sizeof buffer);
    if (size < static_cast<ssize_t>(kAclHeaderSize) ||
        LittleEndian(buffer, kAclHeaderSize) != kAclVersion) {
        return;
    }
    // A trailing piece shorter than a whole entry is ignored, and entries with unknown tags are
    // skipped.
    for (size_t at = kAclHeaderSize; at + kAclEntrySize <= static_cast<size_t>(size);
         at += kAclEntrySize) {
        const auto tag = static_cast<uint16_t>(LittleEndian(buffer + at, 2));
        // Only the low three bits (read, write, execute) of the permission field are kept.
        const unsigned bits = LittleEndian(buffer + at + 2, 2) & 07;
        const AccountId id = LittleEndian(buffer + at + 4, 4);
        if (tag == kAclUserObj) {
            permissions.OwnerBits = bits;
        } else if (tag == kAclUser) {
            permissions.Users[id] = bits;
        } else if (tag == kAclGroupObj) {
            permissions.GroupBits = bits;
        } else if (tag == kAclGroup) {
            permissions.Groups[id] = bits;
        } else if (tag == kAclMask) {
            permissions.Mask = bits;
        } else if (tag == kAclOther) {
            permissions.OtherBits = bits;
        }
    }
}

}  // namespace

ProcessAccount ThisProcessAccount() {
    ProcessAccount account;
    account.Uid = ::getuid();
    account.Pid = ::getpid();

    // The effective group goes first. It may appear again among the supplementary groups.
    account.ProcessGroups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    // If the group count changed between the two calls, the supplementary groups are left out
    // rather than read in part.
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        account.ProcessGroups.insert(account.ProcessGroups.end(), groups.begin(), groups.end());
    }

    std::vector<char> buffer(kDatabaseEntrySize);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(account.Uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        int listed = kFirstGroupCount;
        std::vector<gid_t> database(static_cast<size_t>(listed));
        // When 64 slots are too few, getgrouplist fails and sets listed to the number needed, so
        // the vector is resized and the list read again.
        if (::getgrouplist(found->pw_name, found->pw_gid, database.data(), &listed) < 0) {
            database.resize(static_cast<size_t>(listed));
            ::getgrouplist(found->pw_name, found->pw_gid, database.data(), &listed);
        }
        // Trims to the number actually listed. An unknown user leaves DatabaseGroups empty.
        database.resize(static_cast<size_t>(std::max(listed, 0)));
        account.DatabaseGroups.assign(database.begin(), database.end());
    }
    return account;
}

std::string GroupName(AccountId gid) {
    std::vector<char> text(kDatabaseEntrySize);
    struct group entry {};
    struct group* found = nullptr;
    // A lookup error, including an entry larger than the buffer, gives the same empty name as an
    // unknown group.
    if (::getgrgid_r(gid, &entry, text.data(), text.size(), &found) == 0 && found) {
        return found->gr_name;
    }
    return {};
}

std::optional<FilePermissions> ReadFilePermissions(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    FilePermissions permissions;
    permissions.Owner = info.st_uid;
    permissions.Group = info.st_gid;
    // Example: mode 0640 gives owner 6, group 4, other 0.
    permissions.OwnerBits = (info.st_mode >> 6) & 07;
    permissions.GroupBits = (info.st_mode >> 3) & 07;
    permissions.OtherBits = info.st_mode & 07;
    // Runs after the mode is read, so access-list entries for owner, group and other replace those
    // values.
    ReadAcl(path, permissions);
    return permissions;
}

}  // namespace platform
