// The address on a saved what-is-my-IP page: the page marks it with a font
// tag in green, and each line that holds "green" gives one log line.
#pragma once

#include <string>
#include <vector>

// For each line holding "green" (case-sensitive), in order: "我的IP：" and
// the text from the second character after "green" up to the character
// before the line's first "</fon". Copy's rules cut it: empty when that
// length is below 1 or the start lies past the end, and stopped at the
// end of the line. A line without "green" gives nothing.
std::vector<std::wstring> MyIpLogLines(const std::vector<std::wstring>& pageLines);
