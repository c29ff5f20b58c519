// A statement that carries one text of any size: the assignment of a file's
// contents to api.data.FileData, or the data sync, whose record holds those
// contents. The window may hand such a text to the page apart from its
// statement (platform/gtk/values/handed_value.h): building, converting and copying a
// statement of hundreds of megabytes holds a thread for seconds. Whichever
// way it goes, the page sees what Statement() would have done.
#pragma once

#include <string>
#include <string_view>

namespace bz {

enum class ValueForm : int {
  // "api.data.FileData = '" + the script literal of the text + "';"
  kFileData = 0,
  // "<object>.data=J;if(<object>.render){<object>.render(J);}", where J is
  // the record's JSON: its head, the JSON text of the text, its tail.
  kDataSync = 1,
};

class ValueStatement {
 public:
  // `text` is viewed, not copied: it must outlive the statement.
  static ValueStatement FileData(std::string_view text);
  static ValueStatement DataSync(std::string_view object_name,
                                 std::string json_head,
                                 std::string_view text,
                                 std::string json_tail);

  ValueForm form() const { return form_; }
  // Any bytes; invalid UTF-8 reaches the page as U+FFFD, a byte each.
  std::string_view text() const { return text_; }
  const std::string& object_name() const { return object_name_; }
  const std::string& json_head() const { return json_head_; }
  const std::string& json_tail() const { return json_tail_; }

  // The statement itself, byte for byte, built in one buffer of its size.
  std::string Statement() const;

 private:
  ValueStatement(ValueForm form,
                 std::string object_name,
                 std::string json_head,
                 std::string_view text,
                 std::string json_tail);

  ValueForm form_;
  std::string object_name_;
  std::string json_head_;
  std::string_view text_;
  std::string json_tail_;
};

}  // namespace bz
