// A text that an operation hands back without copying it: a view of a buffer
// that the calling thread keeps for its next call of the same kind (valid
// until then, so the caller copies it at once), or the text itself when it
// was too large to keep.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quillet {

class LentText {
public:
    static LentText lent(std::string_view kept) { return LentText(kept, {}); }
    static LentText given(std::string text) { return LentText({}, std::move(text)); }

    std::string_view text() const { return owned_.empty() ? view_ : std::string_view(owned_); }

private:
    LentText(std::string_view view, std::string owned) : view_(view), owned_(std::move(owned)) {}

    std::string_view view_;
    std::string owned_;
};

}  // namespace quillet
