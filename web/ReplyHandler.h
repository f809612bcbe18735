#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace vyr::web {

class WebPage;

// Receives the posts on "vyr" and answers each exactly once, with the controller's value or with
// no value; never with an error.
class ReplyHandler {
  public:
    std::weak_ptr<WebPage> page;

    void received(JSCValue* body, WebKitScriptMessageReply* reply);
};

} // namespace vyr::web
