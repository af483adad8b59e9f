#ifndef KELVO_QUIRA_SHARED_STORAGE_HPP
#define KELVO_QUIRA_SHARED_STORAGE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace kelvo::quira::utility::impl {

// Shared ownership of one heap object: a pointer to it plus a pointer to a separate count
// block, whose use and weak counts change only under the block's mutex, so that owners of
// the same object may be copied, assigned and destroyed on different threads. The object is
// deleted with the last use; the block when its weak count, held by the uses together, ends.
template <typename T>
class shared_storage {
public:
    // Takes sole ownership of p (never null). If the count block cannot be allocated, p is
    // deleted and the exception propagates.
    explicit shared_storage(std::unique_ptr<T> p) : block(new count_block), object(p.release()) {}

    shared_storage(const shared_storage& other) noexcept
        : block(other.block), object(other.object) {
        std::lock_guard<std::mutex> lock(block->mutex);
        ++block->use_count;
    }

    shared_storage& operator=(const shared_storage& other) noexcept {
        shared_storage copy(other);
        swap(copy);
        return *this;
    }

    ~shared_storage() { release(); }

    void swap(shared_storage& other) noexcept {
        std::swap(block, other.block);
        std::swap(object, other.object);
    }

    // The number of owners, read under the mutex.
    long use_count() const noexcept {
        std::lock_guard<std::mutex> lock(block->mutex);
        return block->use_count;
    }

    T* get() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    T* operator->() const noexcept { return object; }

private:
    struct count_block {
        std::mutex mutex;
        long use_count = 1;
        long weak_count = 1;
    };

    void release() noexcept {
        bool last_use;
        {
            std::lock_guard<std::mutex> lock(block->mutex);
            last_use = --block->use_count == 0;
        }
        if (!last_use) return;
        delete object;
        bool last_weak;
        {
            std::lock_guard<std::mutex> lock(block->mutex);
            last_weak = --block->weak_count == 0;
        }
        if (last_weak) delete block;
    }

    count_block* block;
    T* object;
};

}  // namespace kelvo::quira::utility::impl

#endif
