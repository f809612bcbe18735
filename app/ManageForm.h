#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vyr::app {

// The add/edit sheet's form as submitted: host and user name trimmed, the password as typed.
struct ManageForm {
    std::string host;
    std::string username;
    std::string password;
    bool useRoot = false;

    // Reads the form's four keys; a key that is missing or of another type reads as empty or false.
    static ManageForm read(const nlohmann::json& form);

    // Throws TransferFailure with the user's text when the host, or the user name that the login
    // needs, is empty.
    void check() const;

    // The name the login test uses: "root" with use root set.
    std::string loginName() const { return useRoot ? "root" : username; }
};

} // namespace vyr::app
