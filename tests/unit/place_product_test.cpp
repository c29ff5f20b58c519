/*
 * Checks how PlaceProduct moves an entry from one open folder into another, on real files in a
 * temporary folder. Each run builds a fresh staging folder with a product and an empty
 * destination, may put something at the target first, then compares both places afterwards.
 * Looking at both sides shows that a refusal changes nothing and that a replacement is an
 * exchange, with the earlier entry ending up in staging.
 */
#include "install/place_product.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/unique_fd.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so both descriptors close before the temporary folder
// goes.
struct Place {
  test::TempFolder temp;
  UniqueFd staging;
  UniqueFd destination;
  Place() {
    fs::create_directories(temp.Path("staging/product"));
    temp.WriteFile("staging/product/new.txt", "new");
    fs::create_directories(temp.Path("destination"));
    // The folders must exist before these opens, which create nothing. O_PATH gives a descriptor
    // that only names the folder: enough for calls relative to it, not for reading its entries.
    staging = UniqueFd(::open(temp.Path("staging").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    destination =
        UniqueFd(::open(temp.Path("destination").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
};

TEST(PlaceProductTest, EachCaseEndsWithTheRightEntryInPlace) {
  struct Case {
    const char* what;
    bool earlier;  // an earlier product stands at the target
    Replace replace;
    int error;  // 0 for success
    // One word serves as both file name and content: "new" means that new.txt holds "new". In
    // left_in_staging, null means the product's entry is gone from staging.
    const char* at_target;
    const char* left_in_staging;
  };
  const Case cases[] = {
      {"into an empty place", false, Replace::kNo, 0, "new", nullptr},
      {"into an empty place, replacing allowed", false, Replace::kYes, 0, "new", nullptr},
      {"over an earlier one, refused", true, Replace::kNo, EEXIST, "old", "new"},
      {"over an earlier one, exchanged", true, Replace::kYes, 0, "new", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    if (c.earlier)
      place.temp.WriteFile("destination/app/old.txt", "old");
    auto placed =
        PlaceProduct(place.staging.get(), "product", place.destination.get(), "app", c.replace);
    // Success is folded into 0, so one comparison covers both outcomes and, on failure, the exact
    // code.
    EXPECT_EQ(placed.is_error() ? placed.error().code() : 0, c.error);
    const std::string target = place.temp.Path("destination/app/");
    EXPECT_EQ(place.temp.ReadFile(std::string("destination/app/") + c.at_target + ".txt"),
              c.at_target);
    // The other product's file must be absent, which tells a whole exchange from a merge of the
    // two folders.
    EXPECT_EQ(fs::exists(target + (std::string(c.at_target) == "new" ? "old.txt" : "new.txt")),
              false);
    if (c.left_in_staging)
      EXPECT_EQ(place.temp.ReadFile(std::string("staging/product/") + c.left_in_staging + ".txt"),
                c.left_in_staging);
    else
      EXPECT_FALSE(fs::exists(place.temp.Path("staging/product")));
  }
}

TEST(PlaceProductTest, AFileStandingThereIsReplacedOnlyWhenAllowed) {
  Place refused;
  refused.temp.WriteFile("destination/app", "a file");
  EXPECT_TRUE(
      PlaceProduct(refused.staging.get(), "product", refused.destination.get(), "app", Replace::kNo)
          .is_error());
  EXPECT_EQ(refused.temp.ReadFile("destination/app"), "a file");

  Place allowed;
  allowed.temp.WriteFile("destination/app", "a file");
  ASSERT_FALSE(PlaceProduct(allowed.staging.get(), "product", allowed.destination.get(), "app",
                            Replace::kYes)
                   .is_error());
  EXPECT_EQ(allowed.temp.ReadFile("destination/app/new.txt"), "new");
  // The exchange works across kinds: the folder now stands at "app", and the plain file has taken
  // the folder's old name in staging.
  EXPECT_EQ(allowed.temp.ReadFile("staging/product"), "a file");
}

}  // namespace
}  // namespace bz
