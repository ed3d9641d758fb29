/*
 * Gives access to one locked detector and the mutex beside it, passing on what the constructor
 * stored.
 */
#include "speech/loaded_models.h"

#include "speech/recognizer.h"

namespace murmel {

VadCell::VadCell(std::shared_ptr<Locked<VadHandle>> detector)
    : detector_(std::move(detector)), claim_(std::make_shared<std::timed_mutex>()) {}

Locked<VadHandle>* VadCell::operator->() const { return detector_.get(); }
Locked<VadHandle>& VadCell::operator*() const { return *detector_; }
Locked<VadHandle>* VadCell::get() const { return detector_.get(); }
VadCell::operator bool() const { return detector_ != nullptr; }
// A default-constructed cell has no mutex to return, so test the cell first.
std::timed_mutex& VadCell::claim() const { return *claim_; }

}  // namespace murmel
