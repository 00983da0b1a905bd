/*
 * Holds a document's objects, material names and optional per-corner value table behind a private
 * Impl. Objects and materials are numbered by their slot in append order. TakeObject and
 * DropMaterial empty a slot without removing it, so later numbers stay the same. Lookups by number
 * check the range and give null for out-of-range or emptied slots.
 */
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace vintrax::scene {

struct Document::Impl {
    std::vector<std::unique_ptr<Object>> objects;
    // unique_ptr so a handle to a material stays valid while slots are added.
    std::vector<std::unique_ptr<std::string>> materials;
    // Created only by the first KeepValues call; until then Values gives null.
    std::unique_ptr<CornerValues> values;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;

int Document::AddObject(std::unique_ptr<Object> object) {
    impl_->objects.push_back(std::move(object));
    // The new object's number is its slot: with three objects already present, it gets 3.
    return static_cast<int>(impl_->objects.size()) - 1;
}

Object& Document::AddObject(std::string name) {
    auto object = std::make_unique<Object>(std::move(name));
    // The reference is taken before ownership moves into the document; the object itself does not
    // move, so the reference stays valid.
    Object& added = *object;
    AddObject(std::move(object));
    return added;
}

void Document::ReserveObjects(int count) {
    if (count > 0) impl_->objects.reserve(static_cast<std::size_t>(count));
}

std::unique_ptr<Object> Document::TakeObject(int index) {
    // The slot stays, now holding null, so other objects keep their numbers and GetObject gives
    // null for this one.
    if (index < 0 || index >= ObjectCount()) return nullptr;
    return std::move(impl_->objects[static_cast<std::size_t>(index)]);
}

int Document::AddMaterial(std::string name) {
    impl_->materials.push_back(std::make_unique<std::string>(std::move(name)));
    return static_cast<int>(impl_->materials.size()) - 1;
}

void Document::DropMaterial(int index) {
    // Like TakeObject, this leaves an empty slot, and MaterialName then gives null for it.
    if (index >= 0 && index < MaterialCount()) impl_->materials[static_cast<std::size_t>(index)].reset();
}

int Document::ObjectCount() const { return static_cast<int>(impl_->objects.size()); }

Object* Document::GetObject(int index) {
    if (index < 0 || index >= ObjectCount()) return nullptr;
    return impl_->objects[index].get();
}

const Object* Document::GetObject(int index) const {
    if (index < 0 || index >= ObjectCount()) return nullptr;
    return impl_->objects[index].get();
}

int Document::MaterialCount() const { return static_cast<int>(impl_->materials.size()); }

const std::string* Document::MaterialName(int index) const {
    if (index < 0 || index >= MaterialCount()) return nullptr;
    return impl_->materials[index].get();
}

const CornerValues* Document::Values() const { return impl_->values.get(); }

CornerValues& Document::KeepValues() {
    if (!impl_->values) impl_->values = std::make_unique<CornerValues>();
    return *impl_->values;
}

// Replaces any table this document had; the other document is left without one.
void Document::TakeValues(Document& from) { impl_->values = std::move(from.impl_->values); }

}  // namespace vintrax::scene
