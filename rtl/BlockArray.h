// An array that grows by whole blocks of a fixed size: an element never
// moves once added, and growing copies no more than the list of blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <class T, size_t BlockSize = 1024>
class TBlockArray {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t index) { return blocks_[index / BlockSize][index % BlockSize]; }
    const T& operator[](size_t index) const { return blocks_[index / BlockSize][index % BlockSize]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }
    void push_back(const T& value)
    {
        if (size_ == blocks_.size() * BlockSize)
            blocks_.push_back(std::make_unique<T[]>(BlockSize));
        blocks_[size_ / BlockSize][size_ % BlockSize] = value;
        ++size_;
    }
    void clear()
    {
        blocks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
};
