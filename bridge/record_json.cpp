#include "bridge/record_json.h"

#include <array>
#include <charconv>

#include "common/json_text.h"

namespace bz {

namespace {

struct TextField {
  std::string_view key;  // with its quotes, colon and the value's opening quote
  const std::string* value;
};

class RecordWriter {
 public:
  explicit RecordWriter(const SysAPI& record)
      : fields_{{{"{\"DataPath\":\"", &record.DataPath},
                 {"\",\"OperativeSystem\":\"", &record.OperativeSystem},
                 {"\",\"FileList\":\"", &record.FileList},
                 {"\",\"ChosenFolder\":\"", &record.ChosenFolder},
                 {"\",\"FileData\":\"", &record.FileData}}} {
    auto [end, ec] =
        std::to_chars(version_.data(), version_.data() + version_.size(), record.Version);
    (void)ec;
    version_size_ = static_cast<std::size_t>(end - version_.data());
    size_ = kVersionKey.size() + version_size_ + 1;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      plans_[i] = PlanJsonText(*fields_[i].value);
      size_ += fields_[i].key.size() + plans_[i].size;
    }
  }

  std::size_t size() const { return size_; }

  void AppendTo(std::string& out) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      out.append(fields_[i].key);
      AppendPlannedJsonText(out, *fields_[i].value, plans_[i]);
    }
    out.append(kVersionKey);
    out.append(version_.data(), version_size_);
    out.push_back('}');
  }

 private:
  static constexpr std::string_view kVersionKey = "\",\"Version\":";
  std::array<TextField, 5> fields_;
  std::array<EscapePlan, 5> plans_{};
  std::array<char, 24> version_{};
  std::size_t version_size_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

std::string RecordJson(const SysAPI& record) {
  RecordWriter writer(record);
  std::string json;
  // The encoder stores whole blocks, so it wants a little room past the end.
  json.reserve(writer.size() + kEscapeSlack);
  writer.AppendTo(json);
  return json;
}

std::string DataSyncStatement(std::string_view object_name, const SysAPI& record) {
  RecordWriter writer(record);
  const std::size_t json_size = writer.size();
  std::string statement;
  statement.reserve(object_name.size() * 3 + json_size * 2 + 32 + kEscapeSlack);
  statement.append(object_name);
  statement.append(".data=");
  const std::size_t json_start = statement.size();
  writer.AppendTo(statement);
  statement.append(";if(");
  statement.append(object_name);
  statement.append(".render){");
  statement.append(object_name);
  statement.append(".render(");
  // The capacity is reserved, so this copies from the statement's own first J.
  statement.append(statement.data() + json_start, json_size);
  statement.append(");}");
  return statement;
}

}  // namespace bz
