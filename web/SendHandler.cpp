#include "web/SendHandler.h"

#include "web/ScriptMessage.h"
#include "web/WebPage.h"

namespace vyr::web {

void SendHandler::received(JSCValue* body) {
    auto target = page.lock();
    if (!target)
        return;
    auto message = ScriptMessage::fromValue(body);
    if (!message)
        return;
    if (auto dispatcher = target->dispatcher().lock())
        dispatcher->handleSend(message->name, message->args, target);
}

} // namespace vyr::web
