// Classes defined and exported only here, in a module the test program loads at run time.
#include "polymorphic_plugin.hpp"

#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

namespace {

struct label_item : plugin_item {
    std::wstring text;
    std::wstring describe() const override { return L"label " + text; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(plugin_item) & KELVO_NVP(text);
    }
};

// Derived twice, with a vector of further items (shared with the other items of a graph).
struct group_item : label_item {
    std::vector<std::shared_ptr<plugin_item>> members;
    std::wstring describe() const override {
        std::wstring s = L"group " + text + L" [";
        for (const auto& m : members)
            s += m ? m->describe() + L";" : L"null;";
        return s + L"]";
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(label_item) & KELVO_NVP(members);
    }
};

}  // namespace

KELVO_CLASS_VERSION(group_item, 1);
KELVO_CLASS_EXPORT(label_item, "plugin.label")
KELVO_CLASS_EXPORT(group_item, "plugin.group")

extern "C" void make_plugin_items(std::vector<std::shared_ptr<plugin_item>>& out) {
    auto a = std::make_shared<label_item>();
    a->serial = 1;
    a->text = L"\u00e9t\u00e9 \u2603";
    auto g = std::make_shared<group_item>();
    g->serial = 2;
    g->text = L"g";
    g->members = {a, nullptr, a};
    out = {a, g};
}
