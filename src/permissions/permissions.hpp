// The permissions record: what a skill requests, or what a project's budget
// allows. The same record is a lockfile entry's "permissions". Absent and
// empty are different: an absent list states nothing, an empty one states
// "none".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet {

using TextList = std::vector<std::string>;

struct NetworkPermissions {
    std::optional<TextList> outbound;
};

struct FilesystemPermissions {
    std::optional<TextList> read;
    std::optional<TextList> write;
};

struct Permissions {
    std::optional<NetworkPermissions> network;
    std::optional<FilesystemPermissions> filesystem;
    std::optional<bool> subprocess;

    // Readers treat an absent section and an absent list alike.
    const TextList* network_outbound() const {
        return network && network->outbound ? &*network->outbound : nullptr;
    }
    const TextList* filesystem_read() const {
        return filesystem && filesystem->read ? &*filesystem->read : nullptr;
    }
    const TextList* filesystem_write() const {
        return filesystem && filesystem->write ? &*filesystem->write : nullptr;
    }
};

}  // namespace quillet
