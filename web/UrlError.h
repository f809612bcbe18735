#pragma once

#include <glib.h>

namespace vyr::web {

// Failures of "app" requests, as URL error codes in a GError domain of our own.
enum UrlErrorCode : int {
    kUrlErrorBadUrl = -1000,
    kUrlErrorFileDoesNotExist = -1100,
    kUrlErrorNoPermissionsToReadFile = -1102,
};

GQuark urlErrorQuark();

} // namespace vyr::web
