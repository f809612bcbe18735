#include "web/UrlError.h"

namespace vyr::web {

GQuark urlErrorQuark() {
    return g_quark_from_static_string("vyr-url-error-quark");
}

} // namespace vyr::web
