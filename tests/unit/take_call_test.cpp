// Which posted texts a bridge layer takes as calls, and with which arguments.
#include <gtest/gtest.h>

#include "app/method_table.h"
#include "bridge/bridge_layer.h"

namespace bz {
namespace {

using namespace std::string_literals;

// A readable form of a taken call: "WriteFile(a.txt|hi|false)"; "-" when not taken.
std::string Taken(std::string_view text) {
  // Built on the first call and kept to the end of the program, so `entry` can be followed below
  // and the many rows share one table.
  static const std::vector<MethodEntry> table = MakeMethodTable();
  std::optional<TakenCall> call = TakeCall("api", table, text);
  if (!call)
    return "-";
  // The name is read from the matched table entry, not from the posted text. Arguments may be
  // views, so they are copied into `out` while `call` and `text` still live.
  std::string out(call->entry->name);
  out += '(';
  for (std::size_t i = 0; i < call->arguments.size(); ++i) {
    // A separator stands before each argument but the first, so an empty one still shows: MoveFile
    // with null and "b" reads "MoveFile(|b)".
    if (i > 0)
      out += '|';
    // An argument is expected to be a text or a bool; std::get would throw on a third kind.
    if (auto* text_argument = std::get_if<std::string_view>(&call->arguments[i]))
      out += *text_argument;
    else
      out += std::get<bool>(call->arguments[i]) ? "true" : "false";
  }
  out += ')';
  return out;
}

// Member names match without regard to case, but the values of scope and method must match
// exactly. Surplus params are dropped and missing ones refuse the call, while null stands for an
// empty text or false. Members that are ignored must still be valid JSON: "x":[1e400] would pass,
// "x":[1e400,01] refuses the whole text because of the leading zero.
TEST(TakeCall, FollowsTheRulesInOrder) {
  struct Case {
    // A std::string rather than a char pointer, so that rows with the "s" suffix keep their NUL
    // bytes. As a C string, the valid call followed by a single NUL would lose that byte and be
    // taken.
    std::string text;
    std::string taken;
  } cases[] = {
      // Taken.
      {R"({"scope":"api","method":"WriteFile","params":["a.txt","hi",null]})",
       "WriteFile(a.txt|hi|false)"},
      {R"({"scope":"api","method":"ReadFile","params":["x.txt",42]})", "ReadFile(x.txt)"},
      {R"({"SCOPE":"api","Method":"OpenDataFolder"})", "OpenDataFolder()"},
      {" \t\r\n{\"scope\":\"api\",\"method\":\"PromptForFolder\",\"params\":null} \n",
       "PromptForFolder()"},
      {R"({"scope":"api","method":"MoveFile","params":[null,"\u00e9\n\"x\""]})",
       "MoveFile(|\xC3\xA9\n\"x\")"},
      {R"({"scope":"api","method":"WriteFile","params":["a","b",true,{"x":[1,2]},-1.5e300]})",
       "WriteFile(a|b|true)"},
      {R"({"scope":"api","method":"OpenBrowser","params":["u"],"other":{"deep":[[[{}]]]}})",
       "OpenBrowser(u)"},
      {R"({"scope":"api","method":"ReadFile","params":["x",123456789012345678901234567890]})",
       "ReadFile(x)"},
      // Numbers beyond a double's range are still JSON.
      {R"({"scope":"api","method":"OpenDataFolder","x":1e400})", "OpenDataFolder()"},
      {R"({"scope":"api","method":"ReadFile","params":["1e400 \" -5",-1.5E+44443,{"y":[2e999]}]})",
       "ReadFile(1e400 \" -5)"},
      {R"({"scope":"api","method":"ReadFile","params":["x",)" + std::string(400, '9') + "]}",
       "ReadFile(x)"},
      // Not taken.
      {R"({"scope":"api","method":"WriteFile","params":["a.txt","hi"]})", "-"},
      // A raw control character in a string, in a run long enough for the
      // reader's vector scan, whether below 0x1A or not.
      {"{\"scope\":\"api\",\"method\":\"ReadFile\",\"params\":[\"" + std::string(40, 'x') + "\x1b" +
           std::string(40, 'x') + "\"]}",
       "-"},
      {"{\"scope\":\"api\",\"method\":\"ReadFile\",\"params\":[\"" + std::string(40, 'x') + "\x01" +
           std::string(40, 'x') + "\"]}",
       "-"},
      {R"({"scope":"api","method":"writeFile","params":["a.txt","hi",false]})", "-"},
      {R"({"scope":"API","method":"WriteFile","params":["a.txt","hi",false]})", "-"},
      {R"({"scope":"api","method":"ReadFile","params":[42]})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder","params":"x"})", "-"},
      {R"({"scope":7,"method":"OpenDataFolder"})", "-"},
      {R"({"scope":"api","method":"WriteFile","params":["a","b","false"]})", "-"},
      {R"({"scope":"api","method":"ReadFile","params":[["x"]]})", "-"},
      {R"({"scope":"api","method":"ReadFile","params":[{}]})", "-"},
      {R"({"scope":"api","method":"Nope"})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder"} x)", "-"},
      {R"({"scope":"api","method":"OpenDataFolder"}{})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder",})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder","params":[tru]})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder","x":[1e400,01]})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder","x":[1e400,1.]})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder","x":[1e400,-]})", "-"},
      {R"({"scope":"api","method":"OpenDataFolder","x":1e400 2})", "-"},
      {R"(["api","OpenDataFolder"])", "-"},
      {R"("init")", "-"},
      {"init", "-"},
      {"", "-"},
      {"null", "-"},  // a message with every member missing: no scope
      {R"({"scope":"api","method":"OpenDataFolder"})"
       "\0"s,
       "-"},
      {"{\"scope\":\"api\",\"method\":\"OpenDataFolder\"}\0 x"s, "-"},
      {"{\"scope\":\"api\",\"method\":\"ReadFile\",\"params\":[\"a\0b\"]}"s, "-"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Taken(c.text), c.taken) << "text: " << c.text;
}

// A later member replaces an earlier one even when only their case differs: "scope":"api" then
// "Scope":"x" is refused, and the reverse order is taken. A scope of the wrong kind is not mended
// by a later one, so 7 then "api" is refused. The elements of params are judged only for the last
// list, so [1] then ["b"] gives "b". A later null clears the list, which leaves ReadFile without
// its argument.
TEST(TakeCall, LaterDuplicatesCountAndExactNamesComeFirst) {
  struct Case {
    // The folding rows break the literal after \xBF because a hex escape takes in all hex digits
    // that follow, and the "c" of "cope" is one.
    std::string text;
    std::string taken;
  } cases[] = {
      {R"({"scope":"x","scope":"api","method":"OpenDataFolder"})", "OpenDataFolder()"},
      {R"({"scope":"api","scope":"x","method":"OpenDataFolder"})", "-"},
      {R"({"scope":"api","Scope":"x","method":"OpenDataFolder"})", "-"},
      {R"({"Scope":"x","scope":"api","method":"OpenDataFolder"})", "OpenDataFolder()"},
      {R"({"scope":"api","method":"ReadFile","params":[1],"params":["b"]})", "ReadFile(b)"},
      {R"({"scope":"api","method":"ReadFile","params":["a"],"PARAMS":null})", "-"},
      {R"({"scope":7,"scope":"api","method":"OpenDataFolder"})", "-"},
      {R"({"scope":null,"method":"OpenDataFolder"})", "-"},
      {R"({"scope":"api","method":null})", "-"},
      // Simple case folding: U+017F folds onto "s", and U+212A onto "k".
      {"{\"\xC5\xBF"
       "cope\":\"api\",\"method\":\"OpenDataFolder\"}",
       "OpenDataFolder()"},
      {"{\"\xC5\xBF"
       "COPE\":\"api\",\"METHOD\":\"ReadFile\",\"pArAm\xC5\xBF\":[\"x\"]}",
       "ReadFile(x)"},
      {R"({"scopе":"api","method":"OpenDataFolder"})", "-"},  // Cyrillic "е"
      {R"({"scope ":"api","method":"OpenDataFolder"})", "-"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Taken(c.text), c.taken) << "text: " << c.text;
}

TEST(TakeCall, ReadsInvalidUtf8AndLoneSurrogatesAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string taken;
  } cases[] = {
      {"{\"scope\":\"api\",\"method\":\"ReadFile\",\"params\":[\"a\xFF"
       "b\"]}",
       "ReadFile(a" + fffd + "b)"},
      {R"({"scope":"api","method":"ReadFile","params":["a\ud800b"]})", "ReadFile(a" + fffd + "b)"},
      {R"({"scope":"api","method":"ReadFile","params":["\udc00\ud800"]})",
       "ReadFile(" + fffd + fffd + ")"},
      {R"({"scope":"api","method":"ReadFile","params":["\ud83d\ude00"]})",
       "ReadFile(\xF0\x9F\x98\x80)"},
      {R"({"scope":"api","method":"ReadFile","params":["\\ud800"]})", "ReadFile(\\ud800)"},
      {R"({"scope":"api","method":"ReadFile","params":["\u0000"]})", "ReadFile(" + "\0"s + ")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Taken(c.text), c.taken) << "text: " << c.text;
}

// A reader that called itself once per level could run out of stack on a million brackets, and
// that would end the whole test program rather than fail one expectation.
TEST(TakeCall, SurvivesHostileSizesAndNesting) {
  EXPECT_EQ(Taken(std::string(1'000'000, '[')), "-");
  // Depth alone is no ground for refusal: the brackets balance and belong to an ignored member, so
  // the call after them counts.
  EXPECT_EQ(Taken("{\"x\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') +
                  ",\"scope\":\"api\",\"method\":\"OpenDataFolder\"}"),
            "OpenDataFolder()");
  // Nothing but white space holds no value, and is refused like the empty text.
  EXPECT_EQ(Taken(std::string(100'000'000, ' ')), "-");

  // A valid call of 100 MB is taken whole.
  std::string big(100'000'000, 'b');
  // Kept in a named string because the arguments are views that may point into it; it has to
  // outlive `call`.
  std::string text =
      R"({"scope":"api","method":"WriteFile","params":["big",")" + big + R"(",false]})";
  static const std::vector<MethodEntry> table = MakeMethodTable();
  // Calls TakeCall directly, as Taken would copy the 100 MB argument into its readable form.
  std::optional<TakenCall> call = TakeCall("api", table, text);
  ASSERT_TRUE(call);
  // Index 1 is the content, after the name "big". Comparing sizes keeps a failure from printing
  // both texts.
  EXPECT_EQ(std::get<std::string_view>(call->arguments[1]).size(), big.size());
}

}  // namespace
}  // namespace bz
