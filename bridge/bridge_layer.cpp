#include "bridge/bridge_layer.h"

#include <memory>

#include "bridge/call_message.h"
#include "bridge/record_json.h"
#include "bridge/stub_script.h"

namespace bz {

namespace {

std::optional<Argument> Convert(const ParamValue& value, ParamType type) {
  using Kind = ParamValue::Kind;
  if (type == ParamType::Text) {
    if (value.kind == Kind::Text)
      return Argument(value.text);
    if (value.kind == Kind::Null)
      return Argument(std::string_view());
    return std::nullopt;
  }
  if (value.kind == Kind::Boolean)
    return Argument(value.boolean);
  if (value.kind == Kind::Null)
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

BridgeLayer::BridgeLayer(std::string object_name, SysAPI& record)
    : object_name_(std::move(object_name)), record_(record), table_(MakeMethodTable()) {}

void BridgeLayer::HandleMessage(Window& window, const std::string& message) {
  std::optional<TakenCall> call = TakeCall(object_name_, table_, message);
  if (!call) {
    if (next_)
      next_(window, message);
    return;
  }
  call->entry->run(record_, call->arguments);
  window.Eval(DataSyncStatement(object_name_, record_));
}

void InstallBridge(Window& window, std::string_view object_name, SysAPI& record) {
  // Layers are never removed: the window's handler chain owns each one until
  // the process ends.
  auto layer = std::make_shared<BridgeLayer>(std::string(object_name), record);
  window.WrapHandler([layer](MessageHandler current) -> MessageHandler {
    layer->set_next(std::move(current));
    return [layer](Window& target, const std::string& message) {
      layer->HandleMessage(target, message);
    };
  });
  window.Eval(StubScript(object_name, layer->table()));
  window.Eval(DataSyncStatement(object_name, record));
}

}  // namespace bz
