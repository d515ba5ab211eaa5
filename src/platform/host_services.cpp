// Everything the host's services look up for the life of the process,
// looked up in one step: the SHA-512 algorithm.
#include "platform/host_services.hpp"

#include "platform/sha512.hpp"

namespace quillet::platform {

void prepare_host_services() noexcept { prepare_sha512(); }

}  // namespace quillet::platform
