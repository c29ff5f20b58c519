#include "platform/gtk/values/value_hand_over.h"

#include <gio/gunixfdlist.h>

#include <utility>

#include "common/log_line.h"
#include "common/utf8.h"
#include "platform/gtk/engine/release_elsewhere.h"
#include "platform/gtk/relay/relay_framing.h"
#include "platform/gtk/values/value_by_calls.h"
#include "platform/gtk/values/value_message.h"

namespace bz {

ValueHandOver::ValueHandOver(WebKitWebView* view,
                             PageExtension page_extension,
                             ServedDocument served,
                             Evaluate evaluate,
                             Ahead ahead)
    : view_(view),
      extension_folder_(std::move(page_extension.folder)),
      served_(std::move(served)),
      evaluate_(std::move(evaluate)),
      ahead_(std::move(ahead)),
      to_extension_(page_extension.loaded) {
  if (!page_extension.loaded)
    SayOnce("the page extension is missing from " +
            (extension_folder_.empty() ? std::string("(unknown folder)") : extension_folder_));
}

ValueHandOver::~ValueHandOver() {
  if (applying_)
    applying_->End();
}

// What a statement with a large text hands the page is made on the thread
// that issued it, a part at a time, each part in a file of its own that the
// UI thread sends to the page extension as soon as it is made (SendPart);
// the UI thread then only has it applied (HandValue). Without the extension
// the text is made all the same, for the relay to take in pieces.
std::function<void()> ValueHandOver::Prepare(const ValueStatement& statement) {
  const bool to_extension = to_extension_.load();
  std::shared_ptr<const std::string> made;
  {
    std::lock_guard lock(made_mutex_);
    made = std::exchange(made_, nullptr);
  }
  const std::uint64_t number = next_value_++;
  HandPart hand_part;
  if (to_extension)
    hand_part = [this, number](UniqueFd part, std::size_t size) {
      auto file = std::make_shared<UniqueFd>(std::move(part));
      ahead_([this, number, file, size] { SendPart(number, std::move(*file), size); });
    };
  std::optional<HandedValue> value = HandedValueOf(statement, made, hand_part);
  if (!value)
    return {};
  if (value->form == ValueForm::kFileData) {
    std::lock_guard lock(made_mutex_);
    made_ = value->text;
  }
  std::string message_record =
      value->form == ValueForm::kDataSync ? ReplaceInvalidUtf8(value->record) : "";
  auto held = std::make_shared<Handing>(
      Handing{std::move(*value), number, std::move(message_record), to_extension});
  return [this, held] { HandValue(std::move(*held)); };
}

void ValueHandOver::Deliver(std::function<void()> deliver) {
  if (applying_) {
    held_.push_back(std::move(deliver));
    return;
  }
  deliver();
}

void ValueHandOver::NewDocument() {
  page_kept_.reset();
  if (applying_) {
    applying_->End();
    applying_.reset();
    held_.clear();
  }
}

void ValueHandOver::Applying::End() {
  if (calls)
    g_cancellable_cancel(calls.get());
  calls.reset();
  large_release::ReleaseElsewhere(std::move(text));
}

// A part goes to the page extension as soon as it is made, where it waits
// for its value; while an earlier value is being applied it waits here
// instead, so the extension gets every value's parts and then the value,
// one value at a time.
void ValueHandOver::SendPart(std::uint64_t number, UniqueFd file, std::size_t size) {
  if (applying_) {
    auto held = std::make_shared<UniqueFd>(std::move(file));
    held_.push_back([this, number, held, size] { SendPart(number, std::move(*held), size); });
    return;
  }
  const char* document = served_();
  if (document == nullptr)
    return;
  GVariant* parameters = g_variant_new(kValuePartMessageType, document,
                                       static_cast<guint64>(number), static_cast<guint64>(size));
  const int fd = file.get();
  // The list owns the descriptor from here.
  GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);
  (void)file.release();
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(kValuePartMessage, parameters, files);
  g_object_unref(files);
  webkit_web_view_send_message_to_page(view_, message, nullptr, nullptr, nullptr);
}

// The page extension gives the shim the value it has the parts of, or the
// text of the FileData assignment it applied last, and statements issued
// after it wait until it has.
void ValueHandOver::HandValue(Handing handing) {
  if (applying_) {
    auto held = std::make_shared<Handing>(std::move(handing));
    held_.push_back([this, held] { HandValue(std::move(*held)); });
    return;
  }
  HandedValue& value = handing.value;
  const std::shared_ptr<const std::string> kept = std::exchange(page_kept_, {}).lock();
  const char* document = served_();
  if (document == nullptr) {
    large_release::ReleaseElsewhere(std::move(value.text));
    return;
  }
  const bool again = value.parts == 0 && kept != nullptr && kept == value.text;
  Applying applying{
      value.form,       std::move(value.text), std::move(value.record), value.record_cut,
      next_applying_++, Road::kExtension,      handing.message_record,  {}};
  if (!handing.to_extension || !to_extension_ || (value.parts == 0 && !again) ||
      !value.parts_whole) {
    TakeByCalls(std::move(applying), document);
    return;
  }
  if (applying.form == ValueForm::kFileData)
    page_kept_ = applying.text;
  GVariant* parameters =
      g_variant_new(kValueMessageType, static_cast<guint32>(applying.form), document,
                    handing.message_record.c_str(), again, static_cast<guint64>(handing.number),
                    static_cast<guint32>(value.parts));
  WebKitUserMessage* message = webkit_user_message_new(kValueMessage, parameters);
  const std::uint64_t id = applying.id;
  applying_ = std::move(applying);
  webkit_web_view_send_message_to_page(
      view_, message, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<std::pair<ValueHandOver*, std::uint64_t>*>(data);
        GError* error = nullptr;
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
        bool applied = false;
        if (reply != nullptr) {
          GVariant* answer = webkit_user_message_get_parameters(reply);
          applied = answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) &&
                    g_variant_get_boolean(answer);
          g_object_unref(reply);
        }
        // No page extension in the page's process took the message.
        const bool unheard = g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR,
                                             WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
        if (error != nullptr)
          g_error_free(error);
        call->first->ValueApplied(call->second, applied, unheard);
        delete call;
      },
      new std::pair<ValueHandOver*, std::uint64_t>(this, id));
}

// The word on a value: applied, or to be taken by the next road. Then the
// statements that waited go out.
void ValueHandOver::ValueApplied(std::uint64_t id, bool applied, bool unheard) {
  if (!applying_ || applying_->id != id)
    return;
  Applying applying = std::move(*applying_);
  applying_.reset();
  if (!applied) {
    page_kept_.reset();
    if (applying.road == Road::kExtension) {
      if (unheard) {
        to_extension_ = false;
        SayOnce("the page extension in " + extension_folder_ + " does not answer");
      }
      if (const char* document = served_())
        TakeByCalls(std::move(applying), document);
      else
        applying.End();
    } else {
      EvalInstead(applying);
      applying.End();
    }
  } else {
    applying.End();
  }
  while (!applying_ && !held_.empty()) {
    std::function<void()> next = std::move(held_.front());
    held_.pop_front();
    next();
  }
}

// The relay takes the value a piece at a time; the statements issued after
// it wait until it has been applied.
void ValueHandOver::TakeByCalls(Applying applying, const char* document) {
  applying.road = Road::kCalls;
  applying.id = next_applying_++;
  applying.calls.reset(g_cancellable_new(), [](GCancellable* calls) { g_object_unref(calls); });
  CalledValue value{applying.form, applying.id, document, applying.text, applying.message_record};
  GCancellable* cancellable = applying.calls.get();
  const std::uint64_t id = applying.id;
  applying_ = std::move(applying);
  TakeValueByCalls(view_, std::move(value), cancellable,
                   [this, id](bool applied) { ValueApplied(id, applied, false); });
}

// A value no road took goes as its statement after all.
void ValueHandOver::EvalInstead(const Applying& applying) {
  evaluate_(StatementOf(applying.form, *applying.text, applying.record, applying.record_cut));
}

void ValueHandOver::SayOnce(const std::string& line) {
  if (said_)
    return;
  said_ = true;
  LogLine(line + "; large values reach the page in pieces through the relay");
}

}  // namespace bz
