#pragma once
// Bytes in a mapping of their own, grown by moving their pages instead of
// copying them, and lines of text kept end to end in such bytes: a list of a
// hundred thousand lines costs no allocation a line and few first touches.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace nubrix {

// Zero-filled when they come. Past 64 KiB they are asked for in huge pages:
// on a virtual machine every first touch and missed translation of a small
// page is dear.
class PagedBytes {
public:
    PagedBytes() = default;
    PagedBytes(PagedBytes&& other) noexcept;
    PagedBytes& operator=(PagedBytes&& other) noexcept;
    PagedBytes(const PagedBytes&) = delete;
    PagedBytes& operator=(const PagedBytes&) = delete;
    ~PagedBytes();
    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Room for n more bytes at the end; returns where they go (size grows by n).
    char* Extend(std::size_t n)
    {
        if (size_ + n > capacity_)
            grow(n);
        char* at = data_ + size_;
        size_ += n;
        return at;
    }
    // Gives back the last n bytes.
    void Trim(std::size_t n) { size_ -= n; }

private:
    void grow(std::size_t n);
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// Chunks of bytes that never move, taken by writers on several threads from
// mappings they share: a writer's last chunk is all it leaves unused, where
// a mapping of its own would leave a huge page. Freed together with the arena.
class ChunkArena {
public:
    ChunkArena() = default;
    ChunkArena(const ChunkArena&) = delete;
    ChunkArena& operator=(const ChunkArena&) = delete;
    ~ChunkArena();
    // At least n zero-filled bytes; got says how many. Safe from any thread.
    char* Take(std::size_t n, std::size_t& got);

private:
    std::mutex mutex_;
    char* at_ = nullptr;
    std::size_t left_ = 0;
    std::vector<std::pair<char*, std::size_t>> maps_;
};

class PagedLines {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        const_iterator(const PagedLines& lines, std::size_t i) : lines_(&lines), i_(i) { }
        std::string_view operator*() const { return (*lines_)[i_]; }
        const_iterator& operator++()
        {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
        const PagedLines* lines_;
        std::size_t i_;
    };

    std::size_t size() const { return ends_.size() / sizeof(std::size_t); }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t i) const;
    const_iterator begin() const { return {*this, 0}; }
    const_iterator end() const { return {*this, size()}; }
    void push_back(std::string_view line) { Add({line}); }
    // One line of the pieces put together.
    void Add(std::initializer_list<std::string_view> pieces);
    // count lines kept end to end in text, line i ending at ends[i].
    void AddLines(std::string_view text, const std::uint32_t* ends, std::size_t count);

private:
    std::size_t endOf(std::size_t i) const;
    PagedBytes text_, ends_;
};

} // namespace nubrix
