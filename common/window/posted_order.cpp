#include "common/window/posted_order.h"

namespace bz {

namespace {

// A document is forgotten after this many replacements without a text from
// it in order: long after its relay has gone, and longer than the engine
// keeps a page to come back to.
constexpr int kReplacementsRemembered = 64;

}  // namespace

void PostedOrder::Arrive(std::string_view name, std::uint64_t number, Take take) {
  auto found = documents_.find(name);
  if (found == documents_.end())
    found = documents_.emplace(std::string(name), Document{}).first;
  Document& document = found->second;
  if (number < document.next || document.waiting.count(number) != 0)
    return;
  // A document shown again from the engine's history posts on in order.
  if (number == document.next)
    document.replaced = 0;
  document.waiting.emplace(number, std::move(take));
  HandReady(document);
}

void PostedOrder::Replaced() {
  for (auto it = documents_.begin(); it != documents_.end();) {
    Document& document = it->second;
    ++document.replaced;
    HandReady(document);
    if (document.replaced > kReplacementsRemembered)
      it = documents_.erase(it);
    else
      ++it;
  }
}

void PostedOrder::HandReady(Document& document) {
  while (!document.waiting.empty()) {
    auto first = document.waiting.begin();
    // Once replaced, a document's relay cannot fill a gap any more.
    if (first->first != document.next && document.replaced == 0)
      return;
    Take take = std::move(first->second);
    document.next = first->first + 1;
    document.waiting.erase(first);
    hand_(std::move(take));
  }
}

}  // namespace bz
