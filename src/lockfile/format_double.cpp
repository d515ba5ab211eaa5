// Shortest round-trip digits come from std::to_chars in scientific form
// ("d.ddde+XX", no trailing zeros); this file only lays them out.
#include "lockfile/format_double.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace quillet {

void append_double(std::string& out, double value) {
    if (std::signbit(value)) out.push_back('-');
    double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        out.append("0.0");
        return;
    }

    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    (void)ec;  // 64 bytes hold any double's shortest scientific form
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));

    // Split "d.ddde±XX" into the digit string and the decimal exponent of its first digit.
    auto e = sci.find('e');
    char digit_buffer[32];
    std::size_t count = 0;
    for (char c : sci.substr(0, e))
        if (c != '.') digit_buffer[count++] = c;
    std::string_view digits(digit_buffer, count);
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    const int n = static_cast<int>(digits.size());

    if (exponent >= 0 && exponent <= 15) {
        if (n <= exponent + 1) {
            out.append(digits);
            out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
            out.append(".0");
        } else {
            out.append(digits.substr(0, static_cast<std::size_t>(exponent + 1)));
            out.push_back('.');
            out.append(digits.substr(static_cast<std::size_t>(exponent + 1)));
        }
    } else if (exponent >= -5 && exponent <= -1) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits.substr(1));
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        out.append(std::to_string(std::abs(exponent)));
    }
}

std::string format_double(double value) {
    std::string text;
    append_double(text, value);
    return text;
}

}  // namespace quillet
