#include "web/PageBackground.h"

namespace vyr::web {

const GdkRGBA& pageBackgroundColor() {
    static const GdkRGBA color{20.0 / 255.0, 20.0 / 255.0, 20.0 / 255.0, 1.0};
    return color;
}

} // namespace vyr::web
