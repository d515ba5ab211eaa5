// The folder handles that extractions keep open between uses, counted for
// the whole process: every call running at once draws on one budget
// (platform::folder_handle_budget), so that together they stay far from the
// process's limit on open files however many they are.
#pragma once

#include <cstddef>

namespace quillet::handle_budget {

// A place for one more kept handle, when the process has one left.
bool take();

// Places taken before, for others to take.
void give_back(std::size_t places);

// The most handles one call keeps: a quarter of the budget, so that a few
// calls at once each keep as many open as a call alone would want.
std::size_t most_for_one_call();

}  // namespace quillet::handle_budget
