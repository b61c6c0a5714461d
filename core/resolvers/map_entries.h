// entriesOf: the entries of a std::map, taken before a loop whose body may run
// a functor. Tested by tests/core/resolvers/branches_replaced_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace tarvo::resolvers {

// A functor (Python code, say) may assign a record's map field anew while a
// loop over that map calls it. The map replaced is kept, nodes and all, until
// the operation ends, so its entries stay where they were; but a loop over it
// compares with end(), which the standard libraries keep inside the map object,
// and once the nodes belong to the kept copy, the step past the last one
// no longer lands there. Such a loop walks the entries taken before it starts.
// A switch has a handful of branches: they are held without allocating.
template <typename Map>
class MapEntries {
public:
    using Entry = typename Map::value_type;

    class Iterator {
    public:
        explicit Iterator(const Entry* const* at) : at_(at) {}
        const Entry& operator*() const { return **at_; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const Entry* const* at_;
    };

    explicit MapEntries(const Map& map) : size_(map.size()) {
        if (size_ > kHeld) spilled_.resize(size_);
        const Entry** at = first();
        for (const Entry& entry : map) *at++ = &entry;
    }

    // Taken once, for one loop.
    MapEntries(const MapEntries&) = delete;
    MapEntries& operator=(const MapEntries&) = delete;

    Iterator begin() const { return Iterator(first()); }
    Iterator end() const { return Iterator(first() + size_); }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kHeld = 8;

    const Entry** first() { return size_ > kHeld ? spilled_.data() : held_.data(); }
    const Entry* const* first() const { return size_ > kHeld ? spilled_.data() : held_.data(); }

    std::size_t size_;
    std::array<const Entry*, kHeld> held_;
    std::vector<const Entry*> spilled_;
};

template <typename Map>
MapEntries<Map> entriesOf(const Map& map) {
    return MapEntries<Map>(map);
}

}  // namespace tarvo::resolvers
