/*
 * Keeps the process-wide tables that tie export keys to type descriptions and types to slot
 * numbers, and that record which types are serialized through pointers. Modules register and
 * unregister their descriptions, and find() looks one up by key. A type gets its slot at its first
 * assign_slot() call and keeps it. One mutex guards all three tables, and since it is not
 * recursive, code that holds it must not call another function here that locks it.
 */
#include <kelvo/serialization/extended_type_info.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/duplicate_export_key.hpp>

namespace kelvo::serialization {

namespace {

// Process-wide tables shared by every module: keys of exported types, and the slot numbers.
struct registries {
    std::mutex mutex;
    // Every description registered under a key, first first. Descriptions of one type made by
    // several modules share the key; two types under one key make it name neither.
    std::map<std::string, std::vector<const extended_type_info*>, std::less<>> keys;
    std::unordered_map<std::type_index, std::size_t> slots;
    std::unordered_set<std::type_index> pointer_types;
};

registries& tables() {
    // Never destroyed: descriptions in modules unloaded late may still unregister at exit.
    static registries* r = new registries;
    return *r;
}

bool names_one_type(const std::vector<const extended_type_info*>& descriptions) noexcept {
    for (const extended_type_info* d : descriptions)
        if (*d != *descriptions.front()) return false;
    return true;
}

}  // namespace

extended_type_info::~extended_type_info() = default;

std::size_t extended_type_info::assign_slot() const {
    std::size_t s = no_slot;
    registries& r = tables();
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        // The size is read before the insertion, so with three types known a new one gets slot 3,
        // while a known type keeps its number.
        s = r.slots.emplace(std::type_index(*type_), r.slots.size()).first->second;
    }
    // Threads racing here store the same number, so the store needs no lock.
    slot_.store(s, std::memory_order_release);
    return s;
}

void* extended_type_info::construct() const {
    throw archive::archive_exception(archive::archive_exception::unregistered_class);
}

void extended_type_info::destroy(void*) const noexcept {}

void extended_type_info::throw_pointer(void*) const {}

bool extended_type_info::register_key() const {
    if (key_ == nullptr) return false;
    registries& r = tables();
    const std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<const extended_type_info*>& descriptions = r.keys[key_];
    descriptions.push_back(this);
    // True just for the first description under the key; later ones are stored all the same.
    return descriptions.size() == 1;
}

void extended_type_info::unregister_key() const noexcept {
    if (key_ == nullptr) return;
    registries& r = tables();
    const std::lock_guard<std::mutex> lock(r.mutex);
    // The map's transparent comparator accepts the view, so this noexcept function builds no
    // string that could throw.
    const auto it = r.keys.find(std::string_view(key_));
    if (it == r.keys.end()) return;
    std::vector<const extended_type_info*>& descriptions = it->second;
    descriptions.erase(std::remove(descriptions.begin(), descriptions.end(), this),
                       descriptions.end());
    // find() takes front() of a list, so an emptied one must not stay behind.
    if (descriptions.empty()) r.keys.erase(it);
}

bool extended_type_info::tracked_by_value() const {
    if (tracking_ == track_always) return true;
    // Under selective tracking the answer can turn from false to true once note_pointer_use() has
    // seen the type.
    return tracking_ == track_selectively && !abstract_ && serialized_through_pointers(*type_);
}

void extended_type_info::note_pointer_use(const std::type_info& type) {
    registries& r = tables();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.pointer_types.emplace(type);
}

bool extended_type_info::serialized_through_pointers(const std::type_info& type) {
    registries& r = tables();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.pointer_types.count(std::type_index(type)) != 0;
}

const extended_type_info* extended_type_info::find(const char* key) {
    registries& r = tables();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.keys.find(std::string_view(key));
    if (it == r.keys.end()) return nullptr;
    // A clash of two types surfaces here, not at registration.
    if (!names_one_type(it->second)) throw archive::duplicate_export_key(key);
    return it->second.front();
}

}  // namespace kelvo::serialization
