// Reading a text file's bytes as lines, the way the runtime's string list
// loads a file. No tie to Windows: the one step that needs the system, the
// default code page, comes from the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Decodes the bytes with the encoding that their byte-order mark names
// (UTF-8, UTF-16 little or big endian), the mark itself left out; without
// a mark, `decodeDefault` decodes them in the system's default code page.
// Malformed input becomes U+FFFD; an odd last byte of UTF-16 is dropped.
std::wstring DecodeTextFile(std::string_view bytes, std::wstring (*decodeDefault)(std::string_view));

// The lines of a text: each ends at CR, LF or CR LF. A last line without
// an end counts; nothing after the last end adds an empty line.
std::vector<std::wstring> SplitLines(std::wstring_view text);
