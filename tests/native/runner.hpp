// A small test runner: TEST_CASE registers a function, CHECK records a
// failure and goes on, REQUIRE ends the case, SKIP ends it as skipped. The
// program prints each failure and ends with "N passed, N failed".
#pragma once

#include <string>
#include <string_view>

namespace native_test {

using Body = void (*)();

// Constructing one appends a case to the runner's list; TEST_CASE makes a static one for each
// case, so every case is registered before main starts.
struct Registration {
    Registration(const char* name, Body body);
};

// Thrown by REQUIRE and SKIP to end a case.
struct Stop {
    // True for SKIP, whose reason main prints; false for REQUIRE, whose failure was recorded
    // before the throw, so main counts the case as failed.
    bool skipped;
    std::string reason;
};

void record_failure(const char* file, int line, const std::string& what);

template <typename T>
std::string show(const T& value) {
    std::string text;
    // Anything convertible to string_view is shown in quotes; anything else must be accepted by
    // std::to_string. Example: show(std::string("ab")) gives "ab" with its quotes, show(2) gives
    // 2.
    if constexpr (requires { std::string_view(value); }) {
        text += '"';
        text += std::string_view(value);
        text += '"';
    } else {
        text = std::to_string(value);
    }
    return text;
}

// Example: describe("a == b", 1, 2) gives "a == b  with 1 and 2", two spaces before "with".
template <typename A, typename B>
std::string describe(const char* expression, const A& a, const B& b) {
    std::string text(expression);
    text += "  with ";
    text += show(a);
    text += " and ";
    text += show(b);
    return text;
}

}  // namespace native_test

// Two levels, so __LINE__ expands to its number before pasting; one level would paste the token
// __LINE__ itself.
#define NATIVE_JOIN2(a, b) a##b
#define NATIVE_JOIN(a, b) NATIVE_JOIN2(a, b)
// Declares a static body function, then a static Registration pointing at it, then opens the
// function's definition, so the braces after TEST_CASE(name) become the body. The names carry
// __LINE__, so only one TEST_CASE fits on a line.
#define TEST_CASE(name)                                                                              \
    static void NATIVE_JOIN(test_body_, __LINE__)();                                                 \
    static native_test::Registration NATIVE_JOIN(test_registration_, __LINE__)(name,                 \
                                                                               NATIVE_JOIN(test_body_, __LINE__)); \
    static void NATIVE_JOIN(test_body_, __LINE__)()

#define CHECK(expression)                                                                              \
    do {                                                                                               \
        if (!(expression)) native_test::record_failure(__FILE__, __LINE__, #expression);               \
    } while (0)
// Each argument is evaluated once into a reference, so its side effects run once and the failure
// text shows the very values compared.
#define CHECK_EQ(a, b)                                                                                 \
    do {                                                                                               \
        const auto& check_a_ = (a);                                                                    \
        const auto& check_b_ = (b);                                                                    \
        if (!(check_a_ == check_b_))                                                                   \
            native_test::record_failure(__FILE__, __LINE__, native_test::describe(#a " == " #b, check_a_, check_b_)); \
    } while (0)
#define REQUIRE(expression)                                                                            \
    do {                                                                                               \
        if (!(expression)) {                                                                           \
            native_test::record_failure(__FILE__, __LINE__, #expression);                              \
            throw native_test::Stop{false, {}};                                                        \
        }                                                                                              \
    } while (0)
// The reason must convert to std::string; main prints it and counts the case as skipped.
#define SKIP(reason) throw native_test::Stop{true, reason}
