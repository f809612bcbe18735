#include "ssh/FailureText.h"

#include "platform/text/Text.h"
#include "ssh/SSHError.h"
#include "ssh/SSHFailure.h"

#include <cerrno>
#include <initializer_list>
#include <string_view>

namespace vyr::ssh {

namespace {

// What the table looks at in any error.
struct ErrorFacts {
    const SSHError* sshError = nullptr;
    const SSHFailure* failure = nullptr;
    std::string description;          // lower-cased, for the keyword tests
    std::string localizedDescription; // the error's own text for the user
};

template <typename F> auto withFacts(const std::exception_ptr& error, F&& use) {
    ErrorFacts facts;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SSHError& e) {
        facts.sshError = &e;
        facts.description = text::lowercased(e.description());
        facts.localizedDescription = e.localizedDescription();
        return use(facts);
    } catch (const SSHFailure& e) {
        facts.failure = &e;
        facts.description = text::lowercased(e.what());
        return use(facts);
    } catch (const std::exception& e) {
        facts.description = text::lowercased(e.what());
        facts.localizedDescription = e.what();
        return use(facts);
    } catch (...) {
    }
    return use(facts);
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> keywords) {
    for (auto keyword : keywords)
        if (text.find(keyword) != std::string::npos)
            return true;
    return false;
}

bool isAuthenticationFailure(const ErrorFacts& facts) {
    if (facts.sshError) {
        if (facts.sshError->kind() == SSHError::Kind::authenticationFailed)
            return true;
        if (facts.sshError->isClientError())
            return facts.sshError->kind() == SSHError::Kind::passwordAuthenticationNotSupported ||
                   facts.sshError->kind() == SSHError::Kind::allAuthenticationOptionsFailed;
    }
    return containsAny(facts.description, {"authenticationfailed", "allauthenticationoptionsfailed"});
}

bool hasErrno(const ErrorFacts& facts, std::initializer_list<int> values) {
    if (!facts.sshError || facts.sshError->kind() != SSHError::Kind::io)
        return false;
    for (int value : values)
        if (facts.sshError->errnoValue() == value)
            return true;
    return false;
}

} // namespace

bool isAuthenticationFailure(const std::exception_ptr& error) {
    return withFacts(error, [](const ErrorFacts& facts) { return isAuthenticationFailure(facts); });
}

std::string sshErrorMessage(const std::exception_ptr& error) {
    return withFacts(error, [](const ErrorFacts& facts) -> std::string {
        if (isAuthenticationFailure(facts))
            return "Authentification refusée (identifiant ou mot de passe incorrect).";
        if (facts.failure && facts.failure->kind() == SSHFailure::Kind::timeout)
            return "Délai de connexion dépassé.";
        if (hasErrno(facts, {ENETUNREACH, EHOSTUNREACH}))
            return "Hôte injoignable.";
        if (hasErrno(facts, {ECONNRESET}))
            return "Connexion réinitialisée par le serveur.";
        if (hasErrno(facts, {ETIMEDOUT}))
            return "Délai de connexion dépassé.";
        if (hasErrno(facts, {ECONNREFUSED}))
            return "Connexion refusée par le serveur (le service SSH est-il démarré ?).";
        if (containsAny(facts.description, {"connecttimeout", "timed out"}))
            return "Délai de connexion dépassé.";
        if (containsAny(facts.description, {"socketaddresserror", "unknown(host", "nodename"}))
            return "Hôte introuvable (vérifiez l'adresse).";
        return facts.localizedDescription.empty() ? kGenericErrorText : facts.localizedDescription;
    });
}

} // namespace vyr::ssh
