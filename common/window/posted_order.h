// Texts that reach the window by more than one road (a script message, a
// request of the window's private scheme), put back into the order the page
// posted them. The relay numbers the texts of each document from 0; the roads
// do not keep order between them, and a text that failed on one road is sent
// again on the other under its number.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace bz {

class PostedOrder {
 public:
  // Copies a text out of where it arrived; see Window::Deliver.
  using Take = std::function<std::string()>;
  using Hand = std::function<void(Take)>;

  // `hand` receives the texts in order; called on the thread that calls in.
  explicit PostedOrder(Hand hand) : hand_(std::move(hand)) {}

  // The text numbered `number` of `document`. It is handed on once every
  // text numbered before it has been; a number already seen is dropped.
  void Arrive(std::string_view document, std::uint64_t number, Take take);

  // A new document has replaced the page, so no text that earlier documents
  // still wait for will come: what waits is handed on now, in order, and
  // their later texts as they arrive.
  void Replaced();

 private:
  struct Document {
    std::uint64_t next = 0;
    std::map<std::uint64_t, Take> waiting;
    // Replacements seen since this document last posted a text in order.
    int replaced = 0;
  };

  void HandReady(Document& document);

  Hand hand_;
  std::map<std::string, Document, std::less<>> documents_;
};

}  // namespace bz
