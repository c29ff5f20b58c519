/*
 * Builds the table that ties each operation's name to its parameter kinds and to a function that
 * runs it on a SysAPI record. The functions unpack the argument list by position through Text and
 * Boolean, so the kinds listed in an entry must agree with the readers its function uses.
 */
#include "app/method_table.h"

namespace bz {

namespace {

// std::get throws std::bad_variant_access when the argument holds another kind, so the list must
// already match the entry's kinds.
std::string_view Text(std::vector<Argument>& arguments, std::size_t i) {
  return std::get<std::string_view>(arguments[i]);
}

bool Boolean(std::vector<Argument>& arguments, std::size_t i) {
  return std::get<bool>(arguments[i]);
}

// `run` is a plain function pointer, so the lambdas passed here capture nothing and get the record
// as a parameter.
MethodEntry Entry(std::string_view name,
                  std::vector<ParamType> params,
                  void (*run)(SysAPI&, std::vector<Argument>&)) {
  return {name, ScriptName(name), std::move(params), run};
}

}  // namespace

MethodTable MakeMethodTable() {
  using enum ParamType;
  MethodTable table;
  table.push_back(Entry("MoveFile", {kText, kText}, [](SysAPI& r, std::vector<Argument>& a) {
    r.MoveFile(bz::Text(a, 0), bz::Text(a, 1));
  }));
  table.push_back(Entry("OpenBrowser", {kText}, [](SysAPI& r, std::vector<Argument>& a) {
    r.OpenBrowser(bz::Text(a, 0));
  }));
  table.push_back(
      Entry("OpenDataFolder", {}, [](SysAPI& r, std::vector<Argument>&) { r.OpenDataFolder(); }));
  table.push_back(
      Entry("PromptForFolder", {}, [](SysAPI& r, std::vector<Argument>&) { r.PromptForFolder(); }));
  table.push_back(Entry("ReadDirectory", {kText}, [](SysAPI& r, std::vector<Argument>& a) {
    r.ReadDirectory(bz::Text(a, 0));
  }));
  table.push_back(Entry("ReadFile", {kText},
                        [](SysAPI& r, std::vector<Argument>& a) { r.ReadFile(bz::Text(a, 0)); }));
  table.push_back(Entry("UnzipFile", {kText},
                        [](SysAPI& r, std::vector<Argument>& a) { r.UnzipFile(bz::Text(a, 0)); }));
  table.push_back(
      Entry("WriteFile", {kText, kText, kBoolean}, [](SysAPI& r, std::vector<Argument>& a) {
        r.WriteFile(bz::Text(a, 0), bz::Text(a, 1), bz::Boolean(a, 2));
      }));
  return table;
}

}  // namespace bz
