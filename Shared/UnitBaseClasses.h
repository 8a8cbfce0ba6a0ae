// Base of the program's list classes: one list of items that it owns (frees on removal and at the
// end) when created so. Subclasses add typed access (`Add`, `Insert`, ...) on top of the protected
// helpers.
#pragma once

#include "Shared/Exceptions.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class T>
class TLstBase {
public:
    explicit TLstBase(bool ownsItems) : ownsItems_(ownsItems) {}
    virtual ~TLstBase() = default;
    TLstBase(const TLstBase&) = delete;
    TLstBase& operator=(const TLstBase&) = delete;

    int GetCount() const { return static_cast<int>(items_.size()); }
    bool OwnsItems() const { return ownsItems_; }

    // Removes the item at `index`, freeing it when the list owns it.
    void Delete(int index)
    {
        const auto i = CheckIndex(index);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    int IndexOf(const T* item) const
    {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }

    // Empties the list, freeing the items it owns.
    virtual void Clear() { items_.clear(); }

    // Empties the list without freeing anything: the items the list owned pass to the caller. The list
    // keeps owning what is added later.
    [[nodiscard]] virtual std::vector<std::unique_ptr<T>> ClearWithoutFreeing()
    {
        std::vector<std::unique_ptr<T>> taken;
        taken.reserve(items_.size());
        for (auto& slot : items_) {
            const bool owned = slot.get_deleter().owns;
            T* item = slot.release();
            if (owned)
                taken.emplace_back(item);
        }
        items_.clear();
        return taken;
    }

protected:
    T* GetItem(int index) const { return items_[CheckIndex(index)].get(); }

    // An owning list takes new items by unique_ptr; a list that does not own them takes plain
    // pointers. Mixing the two would give an object two owners or none, so it raises.
    T* AddItem(std::unique_ptr<T> item) { return InsertItem(GetCount(), std::move(item)); }
    T* AddItem(T* item) { return InsertItem(GetCount(), item); }

    T* InsertItem(int index, std::unique_ptr<T> item)
    {
        if (!ownsItems_)
            throw EInvalidOperation("TLstBase.InsertItem: Liste besitzt ihre Elemente nicht");
        return Place(index, Slot(item.release(), ItemDeleter{true}));
    }

    T* InsertItem(int index, T* item)
    {
        if (ownsItems_)
            throw EInvalidOperation("TLstBase.InsertItem: Element ohne Besitzer in besitzender Liste");
        return Place(index, Slot(item, ItemDeleter{false}));
    }

    // Takes the item at `index` out of the list without freeing it. For a list that owns the item
    // the result owns it; otherwise the result is empty and the item stays with its owner.
    std::unique_ptr<T> ExtractItem(int index)
    {
        const auto i = CheckIndex(index);
        auto& slot = items_[i];
        const bool owned = slot.get_deleter().owns;
        T* item = slot.release();
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        return owned ? std::unique_ptr<T>(item) : nullptr;
    }

private:
    struct ItemDeleter {
        bool owns = true;
        void operator()(T* p) const
        {
            if (owns)
                delete p;
        }
    };
    using Slot = std::unique_ptr<T, ItemDeleter>;

    std::size_t CheckIndex(int index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
            throw EListError("Listenindex ueberschreitet das Maximum (" + std::to_string(index) + ")");
        return static_cast<std::size_t>(index);
    }

    T* Place(int index, Slot slot)
    {
        if (index < 0 || index > GetCount())
            throw EListError("Listenindex ueberschreitet das Maximum (" + std::to_string(index) + ")");
        T* raw = slot.get();
        items_.insert(items_.begin() + index, std::move(slot));
        return raw;
    }

    std::vector<Slot> items_;
    bool ownsItems_;
};
