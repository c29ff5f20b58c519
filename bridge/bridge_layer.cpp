#include "bridge/bridge_layer.h"

#include <memory>

#include "bridge/call_message.h"
#include "bridge/record_json.h"
#include "bridge/stub_script.h"
#include "common/gradual_release.h"

namespace bz {

namespace {

std::optional<Argument> Convert(const ParamValue& value, ParamType type) {
  using Kind = ParamValue::Kind;
  if (type == ParamType::kText) {
    if (value.kind == Kind::kText)
      return Argument(value.text);
    if (value.kind == Kind::kNull)
      return Argument(std::string_view());
    return std::nullopt;
  }
  if (value.kind == Kind::kBoolean)
    return Argument(value.boolean);
  if (value.kind == Kind::kNull)
    return Argument(false);
  return std::nullopt;
}

}  // namespace

std::optional<TakenCall> TakeCall(std::string_view object_name,
                                  const std::vector<MethodEntry>& table,
                                  std::string_view text) {
  std::optional<CallMessage> message = ReadCallMessage(text);
  if (!message || message->scope != object_name)
    return std::nullopt;
  const MethodEntry* entry = nullptr;
  for (const MethodEntry& candidate : table) {
    if (candidate.name == message->method)
      entry = &candidate;
  }
  if (entry == nullptr || message->params.size() < entry->params.size())
    return std::nullopt;
  TakenCall call{std::move(*message), entry, {}};
  call.arguments.reserve(entry->params.size());
  for (std::size_t i = 0; i < entry->params.size(); ++i) {
    std::optional<Argument> argument = Convert(call.message.params[i], entry->params[i]);
    if (!argument)
      return std::nullopt;
    call.arguments.push_back(std::move(*argument));
  }
  return call;
}

BridgeLayer::BridgeLayer(std::string object_name, SysAPI& record, const MethodTable& table)
    : object_name_(std::move(object_name)), record_(record), table_(table) {}

bool BridgeLayer::Offer(Window& window, std::string_view message) const {
  std::optional<TakenCall> call = TakeCall(object_name_, table_, message);
  if (!call)
    return false;
  call->entry->run(record_, call->arguments);
  window.EvalValue(DataSync(object_name_, record_));
  ReleaseGradually(call->message.buffer);
  return true;
}

bool BridgeLayer::IsAlike(const BridgeLayer& other) const {
  return object_name_ == other.object_name_ && &record_ == &other.record_ &&
         &table_ == &other.table_;
}

namespace {

// The installed layers in front of the handler that was current before the
// first of them. Never changed once it is the window's handler: an
// installation makes a new stack, so a text being handled keeps its own.
class LayerStack {
 public:
  LayerStack(MessageHandler next, std::shared_ptr<const BridgeLayer> first)
      : next_(std::move(next)), runs_{{std::move(first), 1}} {}

  // This stack with `layer` installed in front.
  std::shared_ptr<const LayerStack> With(std::shared_ptr<const BridgeLayer> layer) const {
    auto stack = std::make_shared<LayerStack>(*this);
    if (layer->IsAlike(*stack->runs_.back().layer))
      ++stack->runs_.back().count;
    else
      stack->runs_.push_back({std::move(layer), 1});
    return stack;
  }

  void Handle(Window& window, const std::string& message) const {
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
      if (run->layer->Offer(window, message))
        return;
    }
    if (next_)
      next_(window, message);
  }

 private:
  // Alike layers installed one after another: the newest takes what any of
  // them would, and passes on what all of them would.
  struct Run {
    std::shared_ptr<const BridgeLayer> layer;
    std::size_t count;
  };

  MessageHandler next_;
  std::vector<Run> runs_;  // oldest first
};

// The window's handler while layers are installed; a new layer finds the
// stack through it.
struct LayerStackHandler {
  std::shared_ptr<const LayerStack> stack;
  void operator()(Window& window, const std::string& message) const {
    stack->Handle(window, message);
  }
};

}  // namespace

void InstallBridge(Window& window,
                   std::string_view object_name,
                   SysAPI& record,
                   const MethodTable& table) {
  // Layers are never removed: the window's handler owns each one until the
  // process ends.
  auto layer = std::make_shared<const BridgeLayer>(std::string(object_name), record, table);
  window.WrapHandler([&layer](MessageHandler current) -> MessageHandler {
    if (const auto* handler = current.target<LayerStackHandler>())
      return LayerStackHandler{handler->stack->With(layer)};
    return LayerStackHandler{std::make_shared<const LayerStack>(std::move(current), layer)};
  });
  window.Eval(StubScript(object_name, layer->table()));
  window.EvalValue(DataSync(object_name, record));
}

}  // namespace bz
