/*
 * Both transfer coroutines finish without suspending, leave the page unused, and answer a JSON
 * object whose "reload" is false.
 */
#include "app/AppController.h"

namespace vyr::app {

tasks::Task<nlohmann::json> AppController::exportData(std::shared_ptr<web::WebPage> page) {
    (void)page;
    co_return nlohmann::json{{"reload", false}};
}

tasks::Task<nlohmann::json> AppController::importData(std::shared_ptr<web::WebPage> page) {
    (void)page;
    co_return nlohmann::json{{"reload", false}};
}

} // namespace vyr::app
