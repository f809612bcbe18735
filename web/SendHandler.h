#pragma once

#include <jsc/jsc.h>

#include <memory>

namespace vyr::web {

class WebPage;

// Receives the posts on "vyrSend" and hands them to the controller; nothing is answered.
class SendHandler {
  public:
    std::weak_ptr<WebPage> page;

    void received(JSCValue* body);
};

} // namespace vyr::web
