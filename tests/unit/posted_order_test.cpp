// Texts numbered by the relay come back into the order posted, whichever road
// each took, and a text sent again on the other road runs once.
#include "common/window/posted_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bz {
namespace {

// One arrival ("doc", number, text) or, with an empty document, a replacement.
struct Step {
  const char* document;
  std::uint64_t number;
  const char* text;
};

TEST(PostedOrderTest, HandsTextsOnInTheOrderPosted) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> handed;
  };
  const Case cases[] = {
      {"in order", {{"a", 0, "0"}, {"a", 1, "1"}, {"a", 2, "2"}}, {"0", "1", "2"}},
      {"a large text overtaken by later small ones",
       {{"a", 1, "1"}, {"a", 2, "2"}, {"a", 0, "0"}, {"a", 3, "3"}},
       {"0", "1", "2", "3"}},
      {"a text sent again after its first road failed late",
       {{"a", 0, "0"}, {"a", 0, "again"}, {"a", 2, "2"}, {"a", 2, "again"}, {"a", 1, "1"}},
       {"0", "1", "2"}},
      {"documents numbered apart",
       {{"a", 0, "a0"}, {"b", 1, "b1"}, {"a", 1, "a1"}, {"b", 0, "b0"}},
       {"a0", "a1", "b0", "b1"}},
      {"a replaced document's gap no longer holds its texts back",
       {{"a", 0, "a0"}, {"a", 2, "a2"}, {"a", 3, "a3"}, {"", 0, ""}, {"a", 4, "a4"}},
       {"a0", "a2", "a3", "a4"}},
      {"a document shown again, posting on in order, keeps its order",
       {{"a", 0, "a0"}, {"", 0, ""}, {"a", 1, "a1"}, {"a", 3, "a3"}, {"a", 2, "a2"}},
       {"a0", "a1", "a2", "a3"}},
      {"the new document's gap holds only its own texts",
       {{"a", 0, "a0"}, {"", 0, ""}, {"b", 1, "b1"}, {"a", 1, "a1"}, {"b", 0, "b0"}},
       {"a0", "a1", "b0", "b1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> handed;
    PostedOrder order([&handed](PostedOrder::Take take) { handed.push_back(take()); });
    for (const Step& step : c.steps) {
      if (*step.document == '\0')
        order.Replaced();
      else
        order.Arrive(step.document, step.number, [text = std::string(step.text)] { return text; });
    }
    EXPECT_EQ(handed, c.handed) << c.name;
  }
}

}  // namespace
}  // namespace bz
