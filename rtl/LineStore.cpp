#include "rtl/LineStore.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr size_t kChunkCharacters = 16 * 1024;

}  // namespace

void TLineStore::Add(std::wstring_view text)
{
    for (;;) {
        const size_t lineBreak = text.find_first_of(L"\r\n");
        const std::wstring_view piece = text.substr(0, lineBreak);
        // A chunk is never reallocated: a line that does not fit in the
        // room left starts a new one, as large as the line needs.
        if (chunks_.empty() || chunks_.back().size() + piece.size() > chunks_.back().capacity()) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(kChunkCharacters, piece.size()));
        }
        std::wstring& chunk = chunks_.back();
        const auto length = static_cast<uint32_t>(piece.size());
        lines_.push_back(LineRef{static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(chunk.size()), length});
        chunk.append(piece);
        ++lengthCounts_[length];
        characters_ += length;
        if (lineBreak == std::wstring_view::npos)
            break;
        size_t next = lineBreak + 1;
        if (text[lineBreak] == L'\r' && next < text.size() && text[next] == L'\n')
            ++next;
        text.remove_prefix(next);
    }
}

void TLineStore::Clear()
{
    chunks_.clear();
    lines_.clear();
    lengthCounts_.clear();
    characters_ = 0;
}

std::wstring_view TLineStore::Line(size_t index) const
{
    if (index >= lines_.size())
        throw std::out_of_range("TLineStore::Line");
    const LineRef& ref = lines_[index];
    return std::wstring_view(chunks_[ref.chunk]).substr(ref.offset, ref.length);
}

uint64_t TLineStore::TextLength() const
{
    return lines_.empty() ? 0 : characters_ + 2 * (lines_.size() - 1);
}

size_t TLineStore::CopyText(wchar_t* out, size_t count) const
{
    size_t copied = 0;
    for (size_t line = 0; line < lines_.size() && copied < count; ++line) {
        if (line > 0) {
            for (wchar_t c : {L'\r', L'\n'}) {
                if (copied < count)
                    out[copied++] = c;
            }
        }
        const std::wstring_view text = Line(line);
        const size_t piece = std::min(text.size(), count - copied);
        std::copy_n(text.data(), piece, out + copied);
        copied += piece;
    }
    return copied;
}

std::wstring TLineStore::Text(size_t fromLine, size_t fromColumn, size_t toLine, size_t toColumn) const
{
    std::wstring text;
    for (size_t line = fromLine; line <= toLine && line < lines_.size(); ++line) {
        std::wstring_view piece = Line(line);
        if (line == toLine)
            piece = piece.substr(0, toColumn);
        if (line == fromLine)
            piece.remove_prefix(std::min(fromColumn, piece.size()));
        text += piece;
        if (line != toLine)
            text += L"\r\n";
    }
    return text;
}
