// The permissions record: what a skill requests, or what a project's budget
// allows. The same record is a lockfile entry's "permissions". Absent and
// empty are different: an absent list states nothing, an empty one states
// "none".
//
// One shape, two ways of holding its lists: owned strings for the class and
// the budget check (`Permissions`), views into a document's text for the
// lockfile, which reads and renders within one call (`PermissionsView`).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

using TextList = std::vector<std::string>;

template <class List>
struct BasicNetworkPermissions {
    std::optional<List> outbound;
};

template <class List>
struct BasicFilesystemPermissions {
    std::optional<List> read;
    std::optional<List> write;
};

template <class List>
struct BasicPermissions {
    std::optional<BasicNetworkPermissions<List>> network;
    std::optional<BasicFilesystemPermissions<List>> filesystem;
    std::optional<bool> subprocess;

    // Readers treat an absent section and an absent list alike.
    const List* network_outbound() const { return network && network->outbound ? &*network->outbound : nullptr; }
    const List* filesystem_read() const { return filesystem && filesystem->read ? &*filesystem->read : nullptr; }
    const List* filesystem_write() const { return filesystem && filesystem->write ? &*filesystem->write : nullptr; }
};

using NetworkPermissions = BasicNetworkPermissions<TextList>;
using FilesystemPermissions = BasicFilesystemPermissions<TextList>;
using Permissions = BasicPermissions<TextList>;

using TextSpan = std::span<const std::string_view>;
using NetworkPermissionsView = BasicNetworkPermissions<TextSpan>;
using FilesystemPermissionsView = BasicFilesystemPermissions<TextSpan>;
using PermissionsView = BasicPermissions<TextSpan>;

}  // namespace quillet
