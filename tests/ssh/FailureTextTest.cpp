#include "ssh/FailureText.h"
#include "ssh/SSHError.h"
#include "ssh/SSHFailure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace vyr::ssh {
namespace {

using Kind = SSHError::Kind;

const std::string kRefused = "Authentification refusée (identifiant ou mot de passe incorrect).";
const std::string kTimeout = "Délai de connexion dépassé.";
const std::string kUnreachable = "Hôte injoignable.";
const std::string kReset = "Connexion réinitialisée par le serveur.";
const std::string kConnectionRefused = "Connexion refusée par le serveur (le service SSH est-il démarré ?).";
const std::string kNotFound = "Hôte introuvable (vérifiez l'adresse).";

std::exception_ptr io(int errnoValue, const std::string& description = "IOError") {
    return std::make_exception_ptr(SSHError(Kind::io, description, "texte local", errnoValue));
}
std::exception_ptr ssh(Kind kind, const std::string& description,
                       const std::string& localized = "texte local") {
    return std::make_exception_ptr(SSHError(kind, description, localized));
}
std::exception_ptr plain(const std::string& description) {
    return std::make_exception_ptr(std::runtime_error(description));
}

TEST(FailureTextTest, EveryRowInOrder) {
    const struct {
        const char* name;
        std::exception_ptr error;
        bool authentication;
        std::string text;
    } cases[] = {
        // 1: refused credentials, by kind or by keyword.
        {"authenticationFailed kind", ssh(Kind::authenticationFailed, "x"), true, kRefused},
        {"password not supported", ssh(Kind::passwordAuthenticationNotSupported, "x"), true, kRefused},
        {"all options failed", ssh(Kind::allAuthenticationOptionsFailed, "x"), true, kRefused},
        {"keyword", plain("NIOSSHError.AuthenticationFailed"), true, kRefused},
        {"second keyword", plain("AllAuthenticationOptionsFailed"), true, kRefused},
        {"auth before timed out", plain("authenticationFailed after the request timed out"), true, kRefused},
        {"auth before errno", io(ECONNRESET, "authenticationfailed"), true, kRefused},
        {"channel error never auth", ssh(Kind::channelCreationFailed, "authenticationFailed", "canal"), false,
         "canal"},
        // 2: our own deadline.
        {"SSHFailure.timeout", std::make_exception_ptr(SSHFailure::timeout()), false, kTimeout},
        // 3 to 6: errno values, ahead of the keywords.
        {"ENETUNREACH", io(ENETUNREACH), false, kUnreachable},
        {"EHOSTUNREACH", io(EHOSTUNREACH, "timed out"), false, kUnreachable},
        {"ECONNRESET", io(ECONNRESET), false, kReset},
        {"ETIMEDOUT", io(ETIMEDOUT), false, kTimeout},
        {"ECONNREFUSED", io(ECONNREFUSED, "unknown(host"), false, kConnectionRefused},
        {"errno kept from connect", std::make_exception_ptr(SSHError::fromErrno(ECONNREFUSED, "connect")),
         false, kConnectionRefused},
        // 7: time-out keywords, in any case.
        {"connectTimeout", plain("ChannelError.CONNECTTimeout"), false, kTimeout},
        {"timed out", plain("Operation Timed Out"), false, kTimeout},
        {"EPIPE with keyword", io(EPIPE, "write timed out"), false, kTimeout},
        {"our connect time-out", ssh(Kind::connectTimeout, "ChannelError.connectTimeout(5 s)"), false,
         kTimeout},
        // 8: name-resolution keywords.
        {"socketAddressError", plain("SocketAddressError"), false, kNotFound},
        {"unknown(host", plain("unknown(host: \"x\", port: 22)"), false, kNotFound},
        {"nodename", plain("nodename nor servname provided"), false, kNotFound},
        {"our resolver error", ssh(Kind::nameResolution, "SocketAddressError.unknown(host: \"h\", port: 22)"),
         false, kNotFound},
        // 9: the error's own text, or the generic one.
        {"EPIPE", std::make_exception_ptr(SSHError::fromErrno(EPIPE, "write")), false,
         "Erreur d'entrée-sortie réseau (errno 32 : Broken pipe)."},
        {"host key changed", ssh(Kind::hostKeyChanged, "SSHError.hostKeyChanged", "clé changée"), false,
         "clé changée"},
        {"other error", plain("Impossible d'écrire « x »."), false, "Impossible d'écrire « x »."},
        {"SSHFailure.closed", std::make_exception_ptr(SSHFailure::closed()), false, kGenericErrorText},
        {"not an exception", std::make_exception_ptr(42), false, kGenericErrorText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAuthenticationFailure(c.error), c.authentication) << c.name;
        EXPECT_EQ(sshErrorMessage(c.error), c.text) << c.name;
    }
}

} // namespace
} // namespace vyr::ssh
