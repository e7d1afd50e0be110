// Lines of text that are only ever added to, or removed all at once: the
// store behind a log that gains a line every few seconds for months.
// Adding a line costs the same however many there are: the characters go
// into chunks that never move once full, and each line's place into an
// array that grows by blocks. No tie to Windows.
#pragma once

#include "rtl/BlockArray.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TLineStore {
public:
    // Adds the text as one line; each CR LF, CR or LF in it ends a line
    // and starts another, as in an edit box.
    void Add(std::wstring_view text);
    void Clear();

    size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    // Throws std::out_of_range for an index past the last line.
    std::wstring_view Line(size_t index) const;
    size_t Length(size_t index) const { return lines_[index].length; }
    // How many lines have each length: enough to estimate what depends on
    // the lengths alone without visiting every line.
    const std::map<uint32_t, uint64_t>& LengthCounts() const { return lengthCounts_; }

    // The whole text as an edit box gives it, the lines joined by CR LF:
    // its length, kept as lines are added, and its first `count`
    // characters (all of it when shorter), without the rest.
    uint64_t TextLength() const;
    size_t CopyText(wchar_t* out, size_t count) const;

    // The text from before column `fromColumn` of line `fromLine` to before
    // column `toColumn` of line `toLine`, its lines joined by CR LF.
    std::wstring Text(size_t fromLine, size_t fromColumn, size_t toLine, size_t toColumn) const;

private:
    struct LineRef {
        uint32_t chunk;
        uint32_t offset;
        uint32_t length;
    };

    std::vector<std::wstring> chunks_;
    TBlockArray<LineRef> lines_;
    std::map<uint32_t, uint64_t> lengthCounts_;
    uint64_t characters_ = 0;  // of all lines, without line breaks
};
