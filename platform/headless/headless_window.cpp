#include "platform/headless/headless_window.h"

#include <rapidjson/reader.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "common/json_repair.h"
#include "common/json_text.h"
#include "common/window/dispatch_queue.h"

namespace bz {

namespace {

// Large statements are escaped a slice at a time, so writing one never holds
// a second copy of it. Slices end on a character boundary.
constexpr std::size_t kSlice = 1 << 20;

void WriteJsonString(std::FILE* out, std::string_view text) {
  std::string buffer;
  std::fputc('"', out);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = std::min(text.size(), pos + kSlice);
    while (end < text.size() && end > pos + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
    buffer.clear();
    AppendJsonText(buffer, text.substr(pos, end - pos));
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    pos = end;
  }
  std::fputc('"', out);
}

// Takes the string a line holds. Strings are decoded in place, so a posted
// text of any size is held once: the line becomes the text.
class PostedText : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PostedText> {
 public:
  bool Default() { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    text_ = std::string_view(text, length);
    return true;
  }
  std::optional<std::string_view> text() const { return text_; }

 private:
  std::optional<std::string_view> text_;
};

// Turns `line` into the text it posts; false for a line that is not a JSON string.
bool ReadPostedText(std::string& line) {
  if (!MakeReadableInPlace(line))
    return false;
  PostedText handler;
  rapidjson::InsituStringStream stream(line.data());
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  if (reader.Parse<kFlags>(stream, handler).IsError() || !handler.text())
    return false;
  std::string_view text = *handler.text();
  std::memmove(line.data(), text.data(), text.size());
  line.resize(text.size());
  return true;
}

class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(const WindowSettings& settings) : Window(settings.handler) {
    std::string line = "{\"create\":{\"title\":\"";
    AppendJsonText(line, settings.title);
    line += "\",\"url\":\"";
    AppendJsonText(line, settings.url);
    line += "\",\"width\":" + std::to_string(settings.width);
    line += ",\"height\":" + std::to_string(settings.height);
    line += ",\"resizable\":";
    line += settings.resizable ? "true" : "false";
    line += ",\"debug\":";
    line += settings.debug ? "true" : "false";
    line += "}}\n";
    WriteLine(line);
  }

 protected:
  void SetTitleImpl(std::string_view title) override {
    std::string line = "{\"title\":\"";
    AppendJsonText(line, title);
    line += "\"}\n";
    WriteLine(line);
  }

  void EvalImpl(std::string statement) override {
    std::fputs("{\"eval\":", stdout);
    WriteJsonString(stdout, statement);
    std::fputs("}\n", stdout);
    std::fflush(stdout);
  }

  // A line of its own kind, so the statement stream stays what it was.
  void ReportFailureImpl(const CallFailure& failure) override {
    std::string line = "{\"failure\":{\"call\":\"";
    AppendJsonText(line, failure.call);
    line += "\",\"reason\":\"";
    AppendJsonText(line, failure.reason);
    line += "\"}}\n";
    WriteLine(line);
  }

  // The alert counts as dismissed as soon as it is written.
  void EvalAndWaitImpl(std::string statement) override { EvalImpl(std::move(statement)); }

  void DispatchImpl(std::function<void()> function) override {
    (void)scheduled_.Push(std::move(function));
  }

  // Nothing on this side of standard input waits for an answer, so a line is
  // read only once the one before it has been handled in full: the statement
  // stream is the one a single thread would write.
  void RunImpl() override {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos)
        continue;
      if (ReadPostedText(line))
        Deliver(std::move(line));
      // Until no posted text is being handled or waits.
      scheduled_.RunUntilIdle([this] { return !Busy(); });
      // Give back what a large post took.
      if (line.capacity() > (1u << 20))
        std::string().swap(line);
    }
  }

  void ExitImpl() override { std::fflush(stdout); }

 private:
  static void WriteLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

  DispatchQueue scheduled_;
};

}  // namespace

std::unique_ptr<Window> CreateHeadlessWindow(const WindowSettings& settings) {
  return std::make_unique<HeadlessWindow>(settings);
}

}  // namespace bz
