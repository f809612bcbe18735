/*
 * Rethrows the stored exception to find its type; a null pointer, an empty what() or a foreign
 * type falls through to the generic text.
 */
#include "app/ErrorText.h"

#include "ssh/FailureText.h"
#include "ssh/SSHError.h"

namespace vyr::app {

std::string localizedDescription(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ssh::SSHError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        if (*e.what())
            return e.what();
    } catch (...) {
    }
    return ssh::kGenericErrorText;
}

} // namespace vyr::app
