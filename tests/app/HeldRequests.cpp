/*
 * Queues the answers of matching scheme requests and runs them in arrival order on release,
 * through a hook that captures this until the destructor clears it.
 */
#include "tests/app/HeldRequests.h"

#include "web/WebContext.h"

#include <utility>

namespace vyr::testing {

HeldRequests::HeldRequests(std::string fileName) : suffix("/" + std::move(fileName)) {
    web::setSchemeRequestHold([this](const std::string& uri, std::function<void()> answer) {
        if (released || !uri.ends_with(suffix))
            answer();
        else
            waiting.push_back(std::move(answer));
    });
}

HeldRequests::~HeldRequests() {
    release();
    web::setSchemeRequestHold(nullptr);
}

void HeldRequests::release() {
    // Set first, so a request that an answer sets off is not queued again.
    released = true;
    for (auto& answer : std::exchange(waiting, {}))
        answer();
}

} // namespace vyr::testing
