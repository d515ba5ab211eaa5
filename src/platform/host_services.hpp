// The one step that readies the host's services for the life of the
// process. The module takes it when it is loaded, before any of its calls
// can run on any thread, so that nothing is looked up lazily later: a
// process forked while another thread is inside such a look-up would find
// its locks held for ever in the child.
#pragma once

namespace quillet::platform {

void prepare_host_services() noexcept;

}  // namespace quillet::platform
