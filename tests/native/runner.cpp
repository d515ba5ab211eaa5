// Runs every registered case in order, or those whose name contains the
// first argument.
#include "runner.hpp"

#include <cstdio>
#include <exception>
#include <vector>

namespace native_test {
namespace {

struct Case {
    const char* name;
    Body body;
};

// A function-local static, so registrations running during other files' static initialization find
// it constructed whatever order those files initialize in.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

bool current_failed = false;
const char* current_name = "";

}  // namespace

// Registrations append in construction order: source order within a file, unspecified across
// files.
Registration::Registration(const char* name, Body body) { cases().push_back({name, body}); }

void record_failure(const char* file, int line, const std::string& what) {
    // The case name prints once, ahead of its first failure; later failures add only their
    // location.
    if (!current_failed) std::printf("FAILED %s\n", current_name);
    current_failed = true;
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
}

}  // namespace native_test

int main(int argc, char** argv) {
    using namespace native_test;
    std::string_view only = argc > 1 ? argv[1] : "";
    int passed = 0, failed = 0, skipped = 0;
    for (const Case& c : cases()) {
        if (!only.empty() && std::string_view(c.name).find(only) == std::string_view::npos) continue;
        current_name = c.name;
        current_failed = false;
        try {
            c.body();
        } catch (const Stop& stop) {
            if (stop.skipped) {
                std::printf("skipped %s: %s\n", c.name, stop.reason.c_str());
                ++skipped;
                // A skipped case counts as neither passed nor failed, even with failures recorded
                // before SKIP.
                continue;
            }
        } catch (const std::exception& e) {
            record_failure("exception", 0, e.what());
        }
        ++(current_failed ? failed : passed);
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    std::fflush(stdout);
    // A run where the filter matched nothing or every case was skipped exits 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}
