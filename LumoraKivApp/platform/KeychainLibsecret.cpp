/*
 * Looks up and stores a password for a service and account pair through libsecret's blocking
 * calls. Both directions build the same schema and pass the same two attributes, so what save
 * writes under a pair is what read finds under it. Failures arrive as a GError, which is freed
 * here and reduced to a status or false.
 */
#include "LumoraKivApp/platform/KeychainLibsecret.hpp"

#include <libsecret/secret.h>

namespace lumora {

namespace {

SecretSchema schema() {
    SecretSchema s{};
    s.name = "app.lumora.kiv.Password";
    // Matched by the attributes alone, so items made by other tools with the same service and
    // account are the same item.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
}

} // namespace

Keychain::Item KeychainLibsecret::read(const std::string &service, const std::string &account) {
    const auto s = schema();
    GError *error = nullptr;
    gchar *password = secret_password_lookup_sync(&s, nullptr, &error, "service", service.c_str(), "account",
                                                  account.c_str(), nullptr);
    // Tested before the null password: a failed lookup returns null too and would otherwise pass
    // for notFound.
    if (error) {
        g_error_free(error);
        if (password) secret_password_free(password);
        return {Status::unavailable, {}};
    }
    if (!password) return {Status::notFound, {}};
    Item item{Status::found, password};
    secret_password_free(password);
    return item;
}

bool KeychainLibsecret::save(const std::string &service, const std::string &account,
                             const std::string &data) {
    const auto s = schema();
    GError *error = nullptr;
    const std::string label = service + " (" + account + ")";
    // Storing under attributes that already exist replaces that item; the label is only for
    // display.
    const gboolean ok =
        secret_password_store_sync(&s, SECRET_COLLECTION_DEFAULT, label.c_str(), data.c_str(), nullptr,
                                   &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return ok != 0;
}

} // namespace lumora
