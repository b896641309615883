#include "platform/db/TRecordStore.h"

#include <numeric>
#include <unordered_map>

int KeepShownRecords(TRecordStore& store, std::vector<std::int32_t>& order,
                     const TRecordStore& before, int shown, int current) {
    const int n = static_cast<int>(order.size());
    shown = std::min(shown, n);
    int first = 0;
    while (first < shown && store.SameValues(first, before, first))
        ++first;
    if (first == shown || current >= n)
        return current;  // the usual case: the same records in the same order

    // The shown records not at their ids, found by their values in one pass.
    std::unordered_multimap<size_t, int> wanted;  // hash -> id shown
    std::vector<char> placed(static_cast<size_t>(shown), 0);
    for (int id = first; id < shown; ++id) {
        if (store.SameValues(id, before, id))
            placed[static_cast<size_t>(id)] = 1;
        else
            wanted.emplace(before.HashValues(id), id);
    }
    std::vector<std::pair<int, int>> moves;  // (id shown, where its record is)
    for (int rec = first; rec < n && !wanted.empty(); ++rec) {
        if (rec < shown && placed[static_cast<size_t>(rec)])
            continue;
        auto [it, end] = wanted.equal_range(store.HashValues(rec));
        for (; it != end; ++it)
            if (store.SameValues(rec, before, it->second)) {
                moves.emplace_back(it->second, rec);
                wanted.erase(it);
                break;
            }
    }
    // Swapping moves records that later moves look for: follow them.
    std::vector<std::int32_t> where(static_cast<size_t>(n));  // id -> row
    std::iota(where.begin(), where.end(), 0);
    std::unordered_map<int, int> movedTo;  // a record's first id -> its id now
    const auto now = [&movedTo](int rec) {
        const auto it = movedTo.find(rec);
        return it == movedTo.end() ? rec : it->second;
    };
    std::unordered_map<int, int> heldFrom;  // id -> the first id of the record it holds
    const auto holds = [&heldFrom](int id) {
        const auto it = heldFrom.find(id);
        return it == heldFrom.end() ? id : it->second;
    };
    for (const auto& [id, rec] : moves) {
        const int from = now(rec);
        if (from == id)
            continue;
        const int displaced = holds(id);
        store.SwapRecords(id, from);
        const auto a = static_cast<size_t>(where[static_cast<size_t>(id)]);
        const auto b = static_cast<size_t>(where[static_cast<size_t>(from)]);
        std::swap(order[a], order[b]);
        std::swap(where[static_cast<size_t>(id)], where[static_cast<size_t>(from)]);
        movedTo[rec] = id;
        movedTo[displaced] = from;
        heldFrom[id] = rec;
        heldFrom[from] = displaced;
    }
    return where[static_cast<size_t>(current)];
}

void TRecordStore::Widen(Column& c, std::uint8_t shift) {
    Column wide;
    wide.kind = c.kind;
    wide.SetShift(shift);
    const size_t n = c.cells.size() >> c.shift;
    // Keep the room reserved for the records still to come.
    wide.cells.reserve(((c.cells.capacity() >> c.shift) << shift) + kReadBytes);
    wide.cells.append_zeros(n << shift);
    for (size_t i = 0; i < n; ++i) {
        const int rec = static_cast<int>(i);
        switch (c.kind) {
            case TStoreKind::Int:
                PutInt(wide, rec, IntOf(c, rec));
                break;
            case TStoreKind::Float:
                Store(wide.At(rec), FloatOf(c, rec));
                break;
            case TStoreKind::Text:
                Store(wide.At(rec), TextOffset(c, rec));
                break;
        }
    }
    c.cells = std::move(wide.cells);
    c.SetShift(shift);
}
