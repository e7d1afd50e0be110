// TIdBuffer: the bytes a connection has received and nobody has read yet,
// taken out either by count or as lines. A line ends at LF; a CR right
// before the LF is not part of it. Lines are bounded, so that a peer that
// never ends its line cannot grow the buffer without limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxLineBytes = 16 * 1024;

enum class LineResult { Complete, Incomplete, TooLong };

class TIdBuffer {
public:
    size_t Size() const { return data_.size() - head_; }
    // The held bytes up to the end of their last whole UTF-8 character.
    size_t Utf8WholeSize() const;

    void Write(std::string_view bytes);

    // Takes out the first count bytes (all of them when fewer are held).
    std::string Extract(size_t count);

    // Takes out the next whole line into line, without its end. Incomplete:
    // no LF yet, nothing taken. TooLong: the line is, or will be, longer
    // than maxLineBytes; nothing taken, and the connection should end.
    LineResult ExtractLine(std::string& line, size_t maxLineBytes = kMaxLineBytes);

private:
    std::string data_;
    size_t head_ = 0;     // bytes before it are taken
    size_t scanned_ = 0;  // bytes from head_ on known to hold no LF
};
