// SPDX-License-Identifier: GPL-3.0-or-later
// Sentences with places for what changes: "%1 没有挂载" rather than a sentence glued from pieces,
// so that a translation can put the places where its own grammar wants them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvane {

// `pattern` with %1…%9 replaced by args[0]…args[8]. Inserted text is not looked at again; a '%'
// not followed by a digit of a given argument stays as it is.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> args);

// `value` with `decimals` places and a '.' whatever the process's locale (the window runs in the
// desktop's, where printf would write "1,5"). "?" where it cannot be written.
std::string FixedText(double value, int decimals);

}  // namespace korvane
