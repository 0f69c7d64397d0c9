#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

// Positive 32-bit ids for objects handed to callers of the C API. 0 and -1 are never
// issued. Ids are issued in increasing order and one is issued again only after the
// counter has wrapped past INT_MAX, so a closed id keeps naming nothing.
//
// Calls on one id never overlap: Enter hands out a Call that holds the id's object until
// it ends, and a second Enter on the id waits for it. An Enter from the thread that holds
// the id (a callback of the call calling back in) gets no object at once, as does one on an
// id removed while it waited. Calls on different ids do not wait for each other.
template <class T>
class HandleTable {
    struct Slot {
        explicit Slot(std::shared_ptr<T> held) : object(std::move(held)) {}
        const std::shared_ptr<T> object;
        std::mutex call;
        std::atomic<std::thread::id> caller{};
        std::atomic<bool> removed{false};
    };

public:
    // One call on an object: empty when the id named none, was removed or is held by the
    // calling thread.
    class Call {
    public:
        Call() = default;
        Call(Call&& other) noexcept : slot_(std::move(other.slot_)) {}
        Call& operator=(Call&&) = delete;
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        ~Call() {
            if (slot_) {
                slot_->caller.store(std::thread::id{});
                slot_->call.unlock();
            }
        }
        explicit operator bool() const { return slot_ != nullptr; }
        T& operator*() const { return *slot_->object; }

    private:
        friend class HandleTable;
        explicit Call(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
        std::shared_ptr<Slot> slot_;
    };

    explicit HandleTable(int firstId = 1) : next_(firstId > 0 ? firstId : 1) {}

    // Issues an id for object; bind(id) runs before any other thread can find it
    // (under the table's lock: bind must not call the table).
    // Returns -1 for a null object or when every id is taken.
    template <class Bind>
    int Add(std::shared_ptr<T> object, Bind&& bind) {
        if (!object) {
            return -1;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (slots_.size() >= static_cast<std::size_t>(INT_MAX)) {
            return -1;
        }
        int id = next_;
        while (slots_.count(id) != 0) {
            id = Following(id);
        }
        next_ = Following(id);
        bind(id);
        slots_.emplace(id, std::make_shared<Slot>(std::move(object)));
        return id;
    }

    int Add(std::shared_ptr<T> object) {
        return Add(std::move(object), [](int) {});
    }

    // Begins a call on the object of id, after the call under way on it has ended.
    Call Enter(int id) {
        std::shared_ptr<Slot> slot = FindSlot(id);
        if (!slot || slot->caller.load() == std::this_thread::get_id()) {
            return Call();
        }
        slot->call.lock();
        if (slot->removed.load()) {
            slot->call.unlock();
            return Call();
        }
        slot->caller.store(std::this_thread::get_id());
        return Call(std::move(slot));
    }

    // The object of id, or null when id names none; outside any call.
    std::shared_ptr<T> Find(int id) const {
        std::shared_ptr<Slot> slot = FindSlot(id);
        return slot ? slot->object : nullptr;
    }

    // Removes id and hands its object back (null when id names none) without waiting for
    // a call: one running keeps the object alive until it ends, calls waiting get none.
    std::shared_ptr<T> Take(int id) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = slots_.find(id);
        if (found == slots_.end()) {
            return nullptr;
        }
        std::shared_ptr<Slot> slot = std::move(found->second);
        slots_.erase(found);
        slot->removed.store(true);
        return slot->object;
    }

    std::size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return slots_.size();
    }

private:
    static int Following(int id) { return id == INT_MAX ? 1 : id + 1; }

    std::shared_ptr<Slot> FindSlot(int id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = slots_.find(id);
        return found == slots_.end() ? nullptr : found->second;
    }

    mutable std::mutex mutex_;
    std::unordered_map<int, std::shared_ptr<Slot>> slots_;
    int next_;
};

class ReaderSession;

// The open readers of the process.
HandleTable<ReaderSession>& Readers();

// Removes the reader from the table. The session is closed and freed once no call uses
// it any more.
void CloseReader(int handle);
