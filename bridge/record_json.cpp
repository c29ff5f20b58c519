#include "bridge/record_json.h"

#include <array>
#include <charconv>

#include "common/json_text.h"

namespace bz {

namespace {

// The record's JSON up to FileData's value, and after it. FileData comes last
// of the texts, so its value alone may run to hundreds of megabytes.
struct RecordParts {
  std::string head;
  std::string tail;
};

RecordParts SplitRecord(const SysAPI& record) {
  RecordParts parts;
  const std::array<std::pair<std::string_view, const std::string*>, 4> fields{
      {{"{\"DataPath\":\"", &record.DataPath},
       {"\",\"OperativeSystem\":\"", &record.OperativeSystem},
       {"\",\"FileList\":\"", &record.FileList},
       {"\",\"ChosenFolder\":\"", &record.ChosenFolder}}};
  for (const auto& [key, value] : fields) {
    parts.head.append(key);
    AppendJsonText(parts.head, *value);
  }
  parts.head.append("\",\"FileData\":\"");
  std::array<char, 24> version{};
  auto [end, ec] = std::to_chars(version.data(), version.data() + version.size(), record.Version);
  (void)ec;
  parts.tail.append("\",\"Version\":").append(version.data(), end).push_back('}');
  return parts;
}

}  // namespace

std::string RecordJson(const SysAPI& record) {
  RecordParts parts = SplitRecord(record);
  const EscapePlan plan = PlanJsonText(record.FileData);
  std::string json = std::move(parts.head);
  // The encoder stores whole blocks, so it wants a little room past the end.
  json.reserve(json.size() + plan.size + parts.tail.size() + kEscapeSlack);
  AppendPlannedJsonText(json, record.FileData, plan);
  json.append(parts.tail);
  return json;
}

ValueStatement DataSync(std::string_view object_name, const SysAPI& record) {
  RecordParts parts = SplitRecord(record);
  return ValueStatement::DataSync(object_name, std::move(parts.head), record.FileData,
                                  std::move(parts.tail));
}

std::string DataSyncStatement(std::string_view object_name, const SysAPI& record) {
  return DataSync(object_name, record).Statement();
}

}  // namespace bz
