#pragma once
// Contiguous, growable memory for one column: anonymous mappings grown with
// mremap, so growing never copies the data, and large arenas use huge pages.
// Every growth is charged to a MemoryBudget; going over it throws
// OutOfMemoryError instead of letting the process be killed.

#include <cstddef>
#include <cstring>
#include <utility>

namespace pelmar::db
{

struct MemoryBudget {
    std::size_t limit = 0;
    std::size_t used = 0;
};

class Arena
{
public:
    explicit Arena(MemoryBudget* budget) : budget_(budget) {}
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    friend void swap(Arena& a, Arena& b) noexcept
    {
        std::swap(a.budget_, b.budget_);
        std::swap(a.data_, b.data_);
        std::swap(a.size_, b.size_);
        std::swap(a.cap_, b.cap_);
    }

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return cap_; }

    // Room for n more bytes at the end; returns where they go.
    char* grow(std::size_t n)
    {
        if (cap_ - size_ < n)
            expand(n);
        char* p = data_ + size_;
        size_ += n;
        return p;
    }
    // Grows to at least n bytes; the new bytes read as zero.
    void ensureSize(std::size_t n)
    {
        if (n > size_)
            grow(n - size_);
    }
    // Empties the arena but keeps its memory; `zero` clears the bytes used
    // so far (for arenas that rely on fresh memory reading as zero).
    void clear(bool zero)
    {
        if (zero && size_)
            std::memset(data_, 0, size_);
        size_ = 0;
    }
    template <class T> void push(T v) { std::memcpy(grow(sizeof(T)), &v, sizeof(T)); }
    template <class T> T at(std::size_t index) const
    {
        T v;
        std::memcpy(&v, data_ + index * sizeof(T), sizeof(T));
        return v;
    }

private:
    void expand(std::size_t n);
    MemoryBudget* budget_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

} // namespace pelmar::db
