#include "app/AppController.h"

namespace vyr::app {

tasks::Task<bool> AppController::presentManageSheet(std::shared_ptr<web::WebPage> page, bool modify,
                                                    std::optional<ssh::Conn> conn) {
    (void)page;
    (void)modify;
    (void)conn;
    co_return false;
}

tasks::Task<nlohmann::json> AppController::submitManage(nlohmann::json form,
                                                        std::shared_ptr<web::WebPage> page) {
    (void)form;
    (void)page;
    co_return nlohmann::json{{"ok", false}};
}

tasks::Task<bool> AppController::removeConnection(std::string key, std::shared_ptr<web::WebPage> page) {
    (void)key;
    (void)page;
    co_return false;
}

} // namespace vyr::app
