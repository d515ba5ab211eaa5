// Shortest round-trip digits come from std::to_chars in scientific form
// ("d.ddde+XX", no trailing zeros); this file only lays them out.
#include "lockfile/format_double.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quillet {

// Splits std::to_chars' shortest scientific text into its digits and the exponent of the first
// digit, then lays them out by that exponent. `out` needs kDoubleTextMax bytes, and no NUL is
// written.
std::size_t write_double(char* out, double value) {
    char* p = out;
    auto put = [&](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    auto put_zeros = [&](int count) {
        for (int i = 0; i < count; ++i) *p++ = '0';
    };

    // The sign comes from the sign bit, so -0.0 writes "-0.0".
    if (std::signbit(value)) *p++ = '-';
    double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        put("0.0");
        return static_cast<std::size_t>(p - out);
    }

    char sci_buffer[kDoubleTextMax];
    auto end = std::to_chars(sci_buffer, sci_buffer + sizeof sci_buffer, magnitude, std::chars_format::scientific).ptr;
    std::string_view sci(sci_buffer, static_cast<std::size_t>(end - sci_buffer));

    // Split "d.ddde±XX" into the digit string and the decimal exponent of its first digit.
    auto e = sci.find('e');
    char digit_buffer[kDoubleTextMax];
    std::size_t count = 0;
    // The point is dropped so only the significant digits remain: "1.2345e+03" gives "12345" with
    // exponent 3.
    for (char c : sci.substr(0, e))
        if (c != '.') digit_buffer[count++] = c;
    std::string_view digits(digit_buffer, count);
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // std::from_chars takes no leading '+', so it is removed; a '-' stays and parses as negative.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    const int n = static_cast<int>(digits.size());

    if (exponent >= 0 && exponent <= 15) {
        // Integral values: 100 gives digits "1" and exponent 2, so "1", two zeros, then ".0",
        // which is "100.0".
        if (n <= exponent + 1) {
            put(digits);
            put_zeros(exponent + 1 - n);
            put(".0");
        } else {
            // 1234.5 gives exponent 3, so the first four digits, the point, then "5".
            put(digits.substr(0, static_cast<std::size_t>(exponent + 1)));
            *p++ = '.';
            put(digits.substr(static_cast<std::size_t>(exponent + 1)));
        }
    } else if (exponent >= -5 && exponent <= -1) {
        // 0.00012 has exponent -4: "0.", three zeros, then "12".
        put("0.");
        put_zeros(-exponent - 1);
        put(digits);
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            put(digits.substr(1));
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        // The exponent carries no leading zeros: 1.5e-7 writes "1.5e-7".
        p = std::to_chars(p, out + kDoubleTextMax, std::abs(exponent)).ptr;
    }
    return static_cast<std::size_t>(p - out);
}

std::string format_double(double value) {
    char buffer[kDoubleTextMax];
    return std::string(buffer, write_double(buffer, value));
}

}  // namespace quillet
