// Fuzz target: the fast lockfile reader (simdjson's index) against the exact
// one. The same bytes read both ways give the same compact text or the same
// failure text; each way keeps its buffers from input to input, as a thread
// does from call to call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "lockfile_readers.hpp"
#include "require.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto both = std::make_unique<quillet::LockfileBuffers>();
    static auto exact = std::make_unique<quillet::LockfileBuffers>();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    require(lockfile_readers::read_with(bytes, *both, quillet::Readers::Both) ==
            lockfile_readers::read_with(bytes, *exact, quillet::Readers::ExactOnly));
    return 0;
}
