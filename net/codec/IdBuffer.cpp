#include "net/codec/IdBuffer.h"

#include "rtl/Text.h"

#include <algorithm>

size_t TIdBuffer::Utf8WholeSize() const
{
    const size_t tail = std::min<size_t>(Size(), 3);
    return Size() - tail + Utf8WholeLength(std::string_view(data_).substr(data_.size() - tail));
}

void TIdBuffer::Write(std::string_view bytes)
{
    // Drop what has been taken before growing, so the held bytes alone
    // decide the size.
    if (head_ > 0 && head_ >= data_.size() / 2) {
        data_.erase(0, head_);
        head_ = 0;
    }
    data_.append(bytes);
}

std::string TIdBuffer::Extract(size_t count)
{
    count = std::min(count, Size());
    std::string taken = data_.substr(head_, count);
    head_ += count;
    scanned_ = scanned_ > count ? scanned_ - count : 0;
    if (head_ == data_.size()) {
        data_.clear();
        head_ = 0;
    }
    return taken;
}

LineResult TIdBuffer::ExtractLine(std::string& line, size_t maxLineBytes)
{
    const size_t end = data_.find('\n', head_ + scanned_);
    if (end == std::string::npos) {
        scanned_ = Size();
        // A CR at the very end may still turn out to belong to the line's end.
        const size_t content = Size() - (scanned_ > 0 && data_.back() == '\r' ? 1 : 0);
        return content > maxLineBytes ? LineResult::TooLong : LineResult::Incomplete;
    }
    size_t length = end - head_;
    const size_t taken = length + 1;
    if (length > 0 && data_[end - 1] == '\r')
        --length;
    if (length > maxLineBytes)
        return LineResult::TooLong;
    line.assign(data_, head_, length);
    scanned_ = 0;
    Extract(taken);
    return LineResult::Complete;
}
